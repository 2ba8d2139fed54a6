// Bad setup descriptions, made at run time from the demo suite's description: files cut short,
// with another root, a lying encoding declaration, empty elements, overlong values, deep
// nesting, thousands of siblings, characters beyond the ANSI code page, entity tricks and
// attribute floods; and random mutations of the demo description.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The demo suite's SetupInfo.xml, copied beside the test executable by the build.
const std::string& DemoDescription();

enum class Expect { Loads, Fails };

struct BadDescription {
    std::string name;
    std::string bytes;
    Expect expect;
};

// The demo cut after `length` bytes.
std::string Truncated(size_t length);
// The demo with every text and every attribute value replaced by `value` (which must need no
// escaping).
std::string WithEveryValue(const std::string& value);
// `length` characters of a fixed pattern of letters and digits.
std::string PatternText(size_t length);

// The kinds of the generated corpus, each a list of cases.
std::vector<BadDescription> WrongRoots();
std::vector<BadDescription> WrongEncodingDeclarations();
std::vector<BadDescription> EmptyElements();
std::vector<BadDescription> DeepNesting();
std::vector<BadDescription> ThousandsOfSiblings();
std::vector<BadDescription> CharactersBeyondTheAnsiCodePage();
std::vector<BadDescription> EntityTricks();
std::vector<BadDescription> AttributeFloods();

// A few malformed files of different kinds, for the real program.
std::vector<BadDescription> MalformedSamples();

// Random changes to the demo description: byte flips, cuts, copies, markup tokens dropped in,
// values stretched, names swapped. The same generator state gives the same file.
class DescriptionMutator {
public:
    explicit DescriptionMutator(uint32_t seed) : state_(seed) {}
    std::string Next();

private:
    uint32_t Random(uint32_t bound);
    void MutateOnce(std::string& bytes);
    uint64_t state_;
};
