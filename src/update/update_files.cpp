/*
 * Wraps the update's file writes so that a refused write becomes a UserError with text the player
 * sees.
 */
#include "update/update_files.hpp"

#include "common/error.hpp"

namespace quorvel {
namespace {

[[noreturn]] void failWith(const FileWriteError& error) {
    // Only the write step maps to the write text; every other step, such as moving the twin over
    // the target, gets the save text.
    throw UserError(error.step() == FileWriteError::Step::write ? kUpdateFileWriteFailed : kUpdateFileSaveFailed);
}

}  // namespace

void writeUpdateFile(Files& files, const std::filesystem::path& path, std::string_view bytes) {
    try {
        writeFileReplacing(files, path, bytes);
    } catch (const FileWriteError& error) {
        failWith(error);
    }
}

void writeWholeUpdateFile(Files& files, const std::filesystem::path& path, std::string_view bytes) {
    try {
        files.writeWhole(path, bytes);
    } catch (const FileWriteError& error) {
        failWith(error);
    }
}

}  // namespace quorvel
