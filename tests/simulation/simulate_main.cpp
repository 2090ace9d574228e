// simulate [N] [--seed S] [--first F] [--also FILE] [--quiet]
//   N seeds (default 1,000,000) from F on (default 0), each drawn into a world and simulated, then
//   the world seeds listed in FILE (one a line, "#" starts a comment); or the one world seed S,
//   printed whole: its world, its call log and the promises it broke.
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
    std::cerr << "usage: simulate [N] [--seed S] [--first F] [--also FILE] [--quiet]\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::uint64_t count = 1'000'000;
    std::uint64_t first = 0;
    bool one = false;
    std::uint64_t seed = 0;
    bool quiet = false;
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

    std::map<std::string, std::uint64_t> reached;
    std::uint64_t promises = 0;
    const auto started = std::chrono::steady_clock::now();
    std::vector<std::uint64_t> seeds;
    seeds.reserve(count + also.size());
    for (std::uint64_t i = first; i < first + count; ++i) seeds.push_back(seedOf(i));
    seeds.insert(seeds.end(), also.begin(), also.end());
    for (std::uint64_t n = 0; n < seeds.size(); ++n) {
        const World world = drawWorld(seeds[n]);
        const Outcome outcome = simulate(world);
        promises += outcome.promisesChecked;
        for (const std::string& key : outcome.reached) ++reached[key];
        if (!outcome.passed()) {
            printFailure(world, outcome);
            const World smallest = shrink(world);
            std::cout << "smallest schedule that still fails:\n" << describe(smallest);
            for (const std::string& broken : simulate(smallest).broken) std::cout << "  broken: " << broken << "\n";
            std::cout << "re-run: simulate --seed " << world.seed << "\n";
            return 1;
        }
        if (!quiet && (n + 1) % 100'000 == 0) std::cerr << (n + 1) << " seeds\n";
    }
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
