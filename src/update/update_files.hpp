#pragma once
// Writing the update's files, with the texts the player sees when the system refuses a write.

#include "platform/files.hpp"

#include <filesystem>
#include <string_view>

namespace quorvel {

inline constexpr const char* kUpdateFileWriteFailed = "无法写入更新文件";
inline constexpr const char* kUpdateFileSaveFailed = "无法保存更新文件";

// writeFileReplacing: "无法写入更新文件" when the twin cannot be written or flushed, "无法保存更新文件"
// when it cannot be moved over `path`; a folder that cannot be created fails with the file-system
// error.
void writeUpdateFile(Files& files, const std::filesystem::path& path, std::string_view bytes);

// Files::writeWhole, failing with "无法写入更新文件".
void writeWholeUpdateFile(Files& files, const std::filesystem::path& path, std::string_view bytes);

}  // namespace quorvel
