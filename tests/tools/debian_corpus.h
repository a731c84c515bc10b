// Third-party test files from Debian's packages: each package is fetched once with
// `apt-get download`, unpacked with `dpkg-deb -x` into build/corpus/PACKAGE/root, and shared
// by every test that asks for it (a lock keeps parallel tests from fetching it twice).
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace tool_test {

// The unpacked package's root, or empty when it cannot be fetched.
inline std::string debian_package(const std::string& package) {
    const std::string dir = std::string(TULVARIS_BINARY_DIR) + "/corpus/" + package;
    const std::string root = dir + "/root";
    if (std::filesystem::exists(dir + "/.done")) return root;
    std::filesystem::create_directories(dir);
    const std::string cmd = "cd '" + dir + "' && flock .lock sh -c 'test -e .done || { rm -rf root *.deb && "
                            "apt-get download " + package + " >fetch.log 2>&1 && dpkg-deb -x " + package +
                            "_*.deb root && rm -f " + package + "_*.deb && touch .done; }'";
    if (std::system(cmd.c_str()) != 0 || !std::filesystem::exists(dir + "/.done")) return "";
    return root;
}

}  // namespace tool_test
