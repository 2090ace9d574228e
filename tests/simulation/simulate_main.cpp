// simulate [N] [--seed S] [--first F] [--also FILE] [--jobs J] [--quiet]
//   N seeds (default 1,000,000) from F on (default 0), each drawn into a world and simulated, then
//   the world seeds listed in FILE (one a line, "#" starts a comment), shared out among J
//   processes (default 1) whose figures are added up; or the one world seed S, printed whole: its
//   world, its call log and the promises it broke.
// A failing seed is printed with its world and call log, shrunk to the smallest schedule that
// still fails, and the program exits 1. It ends with the runs per second, the promises checked
// and the branches of the join reached.

#include "simulation/simulation.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace quorvel::simulation;

// The seed of the i-th run: spread out, so that neighbouring runs share nothing.
std::uint64_t seedOf(std::uint64_t index) {
    Random random(index * 0x2545F4914F6CDD1DULL + 1);
    return random.next();
}

// The world seeds listed in `path`.
std::vector<std::uint64_t> listedSeeds(const std::string& path) {
    std::ifstream in(path);
    if (!in) {
        std::cerr << "cannot read " << path << "\n";
        std::exit(2);
    }
    std::vector<std::uint64_t> seeds;
    std::string line;
    while (std::getline(in, line)) {
        line = line.substr(0, line.find('#'));
        if (line.find_first_of("0123456789") != std::string::npos) seeds.push_back(std::strtoull(line.c_str(), nullptr, 10));
    }
    return seeds;
}

void printFailure(const World& world, const Outcome& outcome) {
    std::cout << "FAILED " << describe(world) << "call log:\n";
    for (std::size_t i = 0; i < outcome.log.size(); ++i) std::cout << "  " << i << " " << outcome.log[i] << "\n";
    std::cout << "promises broken:\n";
    for (const std::string& broken : outcome.broken) std::cout << "  " << broken << "\n";
}

int usage() {
    std::cerr << "usage: simulate [N] [--seed S] [--first F] [--also FILE] [--jobs J] [--quiet]\n";
    return 2;
}

// The figures of a run of seeds: the promises checked and the seeds reaching each branch.
struct Figures {
    std::uint64_t promises = 0;
    std::map<std::string, std::uint64_t> reached;
};

// Runs `seeds`, adding to `figures`; a failing seed is printed and shrunk, and the result is false.
bool runSeeds(const std::vector<std::uint64_t>& seeds, Figures& figures, bool quiet) {
    for (std::uint64_t n = 0; n < seeds.size(); ++n) {
        const World world = drawWorld(seeds[n]);
        const Outcome outcome = simulate(world);
        figures.promises += outcome.promisesChecked;
        for (const std::string& key : outcome.reached) ++figures.reached[key];
        if (!outcome.passed()) {
            printFailure(world, outcome);
            const World smallest = shrink(world);
            std::cout << "smallest schedule that still fails:\n" << describe(smallest);
            for (const std::string& broken : simulate(smallest).broken) std::cout << "  broken: " << broken << "\n";
            std::cout << "re-run: simulate --seed " << world.seed << std::endl;
            return false;
        }
        if (!quiet && (n + 1) % 100'000 == 0) std::cerr << (n + 1) << " seeds\n";
    }
    return true;
}

// Runs `seeds` in `jobs` child processes, each a slice of them, and adds up the figures each
// writes back through a pipe (the promises and a line break, then per branch its seed count, a
// tab, its key's length, a tab and the key, which may hold line breaks). False when a child failed (it printed its seed) or ended without its figures.
bool runSeedsInProcesses(const std::vector<std::uint64_t>& seeds, unsigned jobs, Figures& figures, bool quiet) {
    struct Child {
        pid_t pid;
        int from;
    };
    std::vector<Child> children;
    std::cout.flush();
    for (unsigned j = 0; j < jobs; ++j) {
        int ends[2];
        if (pipe(ends) != 0) {
            std::perror("pipe");
            return false;
        }
        const pid_t pid = fork();
        if (pid < 0) {
            std::perror("fork");
            return false;
        }
        if (pid == 0) {
            close(ends[0]);
            std::vector<std::uint64_t> slice;
            for (std::size_t n = j; n < seeds.size(); n += jobs) slice.push_back(seeds[n]);
            Figures own;
            const bool passed = runSeeds(slice, own, quiet || j != 0);
            std::string out = std::to_string(own.promises) + "\n";
            for (const auto& [key, count] : own.reached)
                out += std::to_string(count) + "\t" + std::to_string(key.size()) + "\t" + key;
            for (std::size_t written = 0; written < out.size();) {
                const ssize_t n = write(ends[1], out.data() + written, out.size() - written);
                if (n <= 0) _exit(3);
                written += static_cast<std::size_t>(n);
            }
            close(ends[1]);
            std::cout.flush();
            _exit(passed ? 0 : 1);
        }
        close(ends[1]);
        children.push_back({pid, ends[0]});
    }
    bool passed = true;
    for (const Child& child : children) {
        std::string in;
        char buffer[65536];
        for (ssize_t n; (n = read(child.from, buffer, sizeof buffer)) > 0;) in.append(buffer, static_cast<std::size_t>(n));
        close(child.from);
        int status = 0;
        waitpid(child.pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || in.empty()) {
            passed = false;
            continue;
        }
        std::size_t at = in.find('\n');
        figures.promises += std::strtoull(in.substr(0, at).c_str(), nullptr, 10);
        for (++at; at < in.size();) {
            char* end = nullptr;
            const std::uint64_t count = std::strtoull(in.c_str() + at, &end, 10);
            const std::size_t length = std::strtoull(end + 1, &end, 10);
            const std::size_t key = static_cast<std::size_t>(end + 1 - in.c_str());
            figures.reached[in.substr(key, length)] += count;
            at = key + length;
        }
    }
    return passed;
}

}  // namespace

int main(int argc, char** argv) {
    std::uint64_t count = 1'000'000;
    std::uint64_t first = 0;
    bool one = false;
    std::uint64_t seed = 0;
    bool quiet = false;
    unsigned jobs = 1;
    std::vector<std::uint64_t> also;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--seed" && i + 1 < argc) {
            one = true;
            seed = std::strtoull(argv[++i], nullptr, 0);
        } else if (argument == "--first" && i + 1 < argc) {
            first = std::strtoull(argv[++i], nullptr, 0);
        } else if (argument == "--also" && i + 1 < argc) {
            also = listedSeeds(argv[++i]);
        } else if (argument == "--jobs" && i + 1 < argc) {
            jobs = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
            if (jobs == 0) return usage();
        } else if (argument == "--quiet") {
            quiet = true;
        } else if (!argument.empty() && argument[0] != '-') {
            count = std::strtoull(argument.c_str(), nullptr, 0);
        } else {
            return usage();
        }
    }

    if (one) {
        const World world = drawWorld(seed);
        const Outcome outcome = simulate(world);
        // The same seed again must give the same log, bit for bit.
        const Outcome again = simulate(world);
        if (again.log != outcome.log || again.broken != outcome.broken) {
            std::cout << "seed " << seed << " does not repeat itself\n";
            return 1;
        }
        if (outcome.passed()) {
            std::cout << describe(world) << "call log:\n";
            for (std::size_t i = 0; i < outcome.log.size(); ++i) std::cout << "  " << i << " " << outcome.log[i] << "\n";
            std::cout << "passed: " << outcome.promisesChecked << " promises checked\n";
            return 0;
        }
        printFailure(world, outcome);
        const World smallest = shrink(world);
        std::cout << "smallest schedule that still fails:\n" << describe(smallest);
        for (const std::string& broken : simulate(smallest).broken) std::cout << "  broken: " << broken << "\n";
        return 1;
    }

    const auto started = std::chrono::steady_clock::now();
    std::vector<std::uint64_t> seeds;
    seeds.reserve(count + also.size());
    for (std::uint64_t i = first; i < first + count; ++i) seeds.push_back(seedOf(i));
    seeds.insert(seeds.end(), also.begin(), also.end());
    Figures figures;
    const bool passed =
        jobs == 1 ? runSeeds(seeds, figures, quiet) : runSeedsInProcesses(seeds, jobs, figures, quiet);
    if (!passed) return 1;
    const std::uint64_t promises = figures.promises;
    const std::map<std::string, std::uint64_t>& reached = figures.reached;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("%llu seeds passed in %.1f s: %.0f runs per second, %llu promises checked\n",
                static_cast<unsigned long long>(seeds.size()), seconds, static_cast<double>(seeds.size()) / seconds,
                static_cast<unsigned long long>(promises));
    std::size_t missing = 0;
    std::cout << "coverage of the join's branches (seeds reaching each):\n";
    for (const std::string& key : coverageKeys()) {
        const std::uint64_t seeds = reached.contains(key) ? reached.at(key) : 0;
        if (seeds == 0) ++missing;
        std::cout << "  " << (seeds == 0 ? "NOT REACHED " : "") << key << ": " << seeds << "\n";
    }
    std::size_t texts = 0;
    std::size_t failures = 0;
    for (const auto& [key, seeds] : reached) {
        if (key.starts_with("text ")) ++texts;
        if (key.starts_with("failure ")) ++failures;
    }
    std::cout << "  distinct texts shown: " << texts << "; distinct messages a run ended with: " << failures << "\n";
    if (!quiet) {
        for (const auto& [key, seeds] : reached)
            if (key.starts_with("failure ")) std::cout << "    " << key.substr(8) << ": " << seeds << "\n";
    }
    std::cout << missing << " of " << coverageKeys().size() << " named branches not reached\n";
    return 0;
}
