// The third-party test files that scripts/fetch-corpus unpacks from Debian's packages into the
// build tree (tests/corpus.list names them). A test that needs one which is not there stops with
// one line naming the package and the command that fetches it, instead of failing in a reader.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace corpus_detail {

// The package whose files land at or below rel in the cache.
inline std::string package_of(const std::string& rel) {
    std::ifstream list(TULVARIS_CORPUS_LIST);
    std::string line;
    while (std::getline(list, line)) {
        std::istringstream row(line);
        std::string pkg, src, dst;
        if (!(row >> pkg >> src >> dst) || pkg[0] == '#') continue;
        if (dst == rel || dst.rfind(rel + "/", 0) == 0) return pkg;
    }
    return "";
}

// Every package of the list, for the cache as a whole.
inline std::string unfetched_package() {
    std::ifstream list(TULVARIS_CORPUS_LIST);
    std::string line;
    while (std::getline(list, line)) {
        std::istringstream row(line);
        std::string pkg;
        if (!(row >> pkg) || pkg[0] == '#') continue;
        if (!std::filesystem::exists(std::string(TULVARIS_CORPUS) + "/deb/" + pkg + ".done")) return pkg;
    }
    return "";
}

[[noreturn]] inline void missing(const std::string& rel) {
    const std::string pkg = rel.empty() ? unfetched_package() : package_of(rel);
    std::fprintf(stderr, "missing third-party test file %s/%s: %s; run scripts/fetch-corpus (scripts/test does)\n",
                 TULVARIS_CORPUS, rel.c_str(),
                 pkg.empty() ? "it is not listed in tests/corpus.list"
                             : ("the Debian package " + pkg + " has not been fetched").c_str());
    std::exit(1);
}

}  // namespace corpus_detail

// Path of a corpus file or folder ("png/basn0g08.png", "lwob"); "" is the cache itself.
inline std::string corpus(const std::string& rel) {
    const std::string path = rel.empty() ? std::string(TULVARIS_CORPUS) : std::string(TULVARIS_CORPUS) + "/" + rel;
    if (!std::filesystem::exists(path)) corpus_detail::missing(rel);
    if (std::filesystem::is_directory(path)) {
        // A folder counts only when every package that fills it was fetched completely.
        const std::string pkg = rel.empty() ? corpus_detail::unfetched_package() : corpus_detail::package_of(rel);
        if (!pkg.empty() && !std::filesystem::exists(std::string(TULVARIS_CORPUS) + "/deb/" + pkg + ".done"))
            corpus_detail::missing(rel);
    }
    return path;
}
