// The command tables as the reference and the effects read them: the committed reference is the
// one the tables print, every command an effect accepts is in it with its parameters, and every
// parameter an effect reads by name is one its command declares.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "effects/classes.h"
#include "runtime/fatal.h"
#include "tests/tools/tool_run.h"
#include "tools/reference/document.h"

namespace {

const std::string committed_path = std::string(TULVARIS_TEST_DATA) + "/../../docs/reference.md";

TEST(Reference, CommittedFileIsTheOneTheTablesPrint) {
    const std::string committed = tool_test::read_text(committed_path);
    EXPECT_TRUE(committed == reference::document())
        << "docs/reference.md differs from the command tables; regenerate it with\n"
           "    build/tulvaris-reference -o docs/reference.md\n"
           "and commit the result.";
}

TEST(Reference, ToolPrintsTheDocument) {
    tool_test::Scratch dir("reference-tool");
    const tool_test::Run r = tool_test::run_tool("reference", "", dir.path);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(r.out == reference::document());
    EXPECT_EQ(tool_test::run_tool("reference", "--bogus", dir.path).code, 2);
}

TEST(Reference, EveryAcceptedCommandIsDescribed) {
    const std::string doc = reference::document();
    for (const EffectClass* k : effect_classes) {
        zoEFFECT* e = k->create(k->word);
        ASSERT_EQ(e->kind, k) << k->word;
        EXPECT_EQ(e->own_commands(), k->commands) << k->word << ": the instance and its class read one table";
        const std::string section = "## " + std::string(k->word) + "\n";
        const std::size_t at = doc.find(section);
        ASSERT_NE(at, std::string::npos) << k->word;
        const std::string body = doc.substr(at, doc.find("\n## ", at + 1) - at);
        std::vector<const Command*> accepted;
        for (const Command& c : common_commands)
            if (e->find_command(c.name) == &c) accepted.push_back(&c);
        for (const Command* c = e->own_commands(); c && c->name; ++c) accepted.push_back(c);
        for (const Command* c : accepted) {
            SCOPED_TRACE(std::string(k->word) + " " + c->name);
            EXPECT_TRUE(c->sentence && *c->sentence);
            if (c->count > 0) {
                ASSERT_NE(c->params, nullptr);
            }
            const bool common = c >= common_commands && c < common_commands + COMMON_COMMAND_COUNT;
            const std::string heading = std::string("### ").append(reference::usage(*c)).append("\n");
            EXPECT_NE((common ? doc : body).find(heading), std::string::npos);
            if (common && k->common != ALL_COMMON) {
                EXPECT_NE(body.find(std::string("`").append(c->name).append("`")), std::string::npos);
            }
        }
    }
    for (const Command* table : {system_commands, audio_commands})
        for (const Command* c = table; c->name; ++c)
            EXPECT_NE(doc.find(std::string("### ").append(reference::usage(*c))), std::string::npos) << c->name;
}

// Runs one command with placeholder words in a child process and returns what it printed: a
// parameter the effect reads under a name its table does not give ends in a message of its own.
std::string run_in_child(const EffectClass* k, const Command& c) {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return "pipe";
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipe_fds[0]);
        dup2(pipe_fds[1], 2);
        dup2(pipe_fds[1], 1);
        zoEFFECT* e = k->create("probe");
        static const char text[] = "probe";
        std::vector<Word> words(std::size_t(c.count) + 1, 0);
        for (std::int32_t i = 0; i < c.count; ++i) {
            switch (param_type(c.types, i)) {
            case PARAM_TEXT: words[std::size_t(i)] = reinterpret_cast<Word>(text); break;
            case PARAM_FLOAT: words[std::size_t(i)] = word_from_float(1.0f); break;
            default: words[std::size_t(i)] = 1; break;
            }
        }
        e->execute_command(c.code, words.data());
        std::_Exit(0);
    }
    close(pipe_fds[1]);
    std::string out;
    char buffer[512];
    for (ssize_t n; (n = read(pipe_fds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, std::size_t(n));
    close(pipe_fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return out;
}

TEST(Reference, EffectsReadTheParametersTheirTablesDeclare) {
    for (const EffectClass* k : effect_classes) {
        std::set<std::int32_t> done;
        auto probe = [&](const Command& c) {
            // Commands that change the drawing list need a list; their parameters are read the same way.
            if (c.count == 0 || !done.insert(c.code).second) return;
            const std::string out = run_in_child(k, c);
            EXPECT_EQ(out.find("no such parameter"), std::string::npos) << k->word << " " << c.name << ": " << out;
            EXPECT_EQ(out.find("wrong type"), std::string::npos) << k->word << " " << c.name << ": " << out;
        };
        for (const Command& c : common_commands) probe(c);
        for (const Command* c = k->commands; c && c->name; ++c) probe(*c);
    }
}

}  // namespace
