// strivora-bench <name> [Google Benchmark flags]   runs one bench program
// strivora-bench --list                            lists them
// strivora-bench all [flags]                       runs every one in turn, each in a process of its own, so that
//                                                  none inherits another's application object, store or services
#include "core/Clock.h"
#include "BenchSupport.h"

#include <cstdio>
#include <cstring>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace {

void benchUsage(const char* self) {
    std::fprintf(stderr, "usage: %s <bench> [benchmark flags] | %s all [benchmark flags] | %s --list\n", self, self,
                 self);
}

// Runs the same executable for one program; answers its exit status (127 when it could not be started).
int benchRunChild(const char* self, const char* name, int argc, char** argv) {
    std::vector<char*> args{const_cast<char*>(self), const_cast<char*>(name)};
    for (int i = 2; i < argc; ++i)
        args.push_back(argv[i]);
    args.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, args.data(), environ) != 0) return 127;
    int status = 0;
    if (waitpid(pid, &status, 0) < 0) return 127;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace

int main(int argc, char** argv) {
    pinLocalTimeZoneFile(); // as the app does at start-up
    const auto& programs = bench_support::programs();
    if (argc < 2) {
        benchUsage(argv[0]);
        return 2;
    }
    const std::string choice = argv[1];
    if (choice == "--list" || choice == "-l") {
        for (const auto& program : programs)
            std::printf("%s\n", program.name);
        return 0;
    }
    if (choice == "all") {
        std::vector<std::string> failed;
        for (const auto& program : programs) {
            std::printf("==== %s\n", program.name);
            std::fflush(stdout);
            if (benchRunChild(argv[0], program.name, argc, argv) != 0) failed.push_back(program.name);
        }
        std::printf("==== %zu of %zu bench programs measured everything", programs.size() - failed.size(),
                    programs.size());
        for (size_t i = 0; i < failed.size(); ++i)
            std::printf("%s%s", i == 0 ? "; not: " : ", ", failed[i].c_str());
        std::printf("\n");
        return failed.empty() ? 0 : 1;
    }
    for (const auto& program : programs) {
        if (choice != program.name) continue;
        // The program sees its own flags after the executable's name, as if it were a program of its own.
        std::vector<char*> args{argv[0]};
        for (int i = 2; i < argc; ++i)
            args.push_back(argv[i]);
        int programArgc = int(args.size());
        args.push_back(nullptr);
        return program.run(programArgc, args.data());
    }
    std::fprintf(stderr, "no bench program named \"%s\" (see %s --list)\n", choice.c_str(), argv[0]);
    return 2;
}
