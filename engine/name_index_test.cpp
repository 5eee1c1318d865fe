// The name index against a plain list of names: finds what a case-blind scan finds, through
// growth and through removals in any order.

#include "engine/name_index.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/macro_table.h"
#include "services/names.h"

namespace {

TEST(NameIndex, FindsNamesWithoutRegardToCase)
{
    CMacroNode include("#include", nullptr);
    CMacroNode menu("Menu", nullptr);
    CNameIndex index;
    EXPECT_EQ(index.Find("menu"), nullptr);
    index.Insert(&include);
    index.Insert(&menu);
    struct Case {
        const char* m_asked;
        const CMacroNode* m_found;
    };
    const Case cases[] = {
        {"#INCLUDE", &include}, {"#Include", &include}, {"menu", &menu}, {"MENU", &menu},
        {"Men", nullptr},       {"menus", nullptr},     {"", nullptr},   {"#includ", nullptr},
    };
    for (const Case& c : cases) EXPECT_EQ(index.Find(c.m_asked), c.m_found) << c.m_asked;
    EXPECT_EQ(HashName("\xc0\xc1"), HashName("\xe0\xe1"));  // Cyrillic letters fold too
}

TEST(NameIndex, AgreesWithAScanThroughGrowthAndRemoval)
{
    std::mt19937 random(3);
    std::vector<std::unique_ptr<CMacroNode>> nodes;
    for (int i = 0; i < 5000; ++i) {
        nodes.push_back(std::make_unique<CMacroNode>("Name" + std::to_string(i), nullptr));
    }
    CNameIndex index;
    std::vector<bool> in(nodes.size(), false);
    for (int step = 0; step < 40000; ++step) {
        const std::size_t k = random() % nodes.size();
        if (random() % 3 != 0) {
            index.Insert(nodes[k].get());
            in[k] = true;
        } else {
            index.Erase(nodes[k].get());
            in[k] = false;
        }
        if (step % 97 != 0) continue;
        for (std::size_t j = 0; j < nodes.size(); j += 7) {
            const std::string asked = "NAME" + std::to_string(j);
            ASSERT_EQ(index.Find(asked), in[j] ? nodes[j].get() : nullptr)
                << "step " << step << " name " << asked;
        }
    }
    std::size_t count = 0;
    for (const bool b : in) count += b;
    EXPECT_EQ(index.Size(), count);
}

TEST(NameIndex, EraseOfAShadowedNodeKeepsTheNewerOne)
{
    CMacroNode older("m", nullptr);
    CMacroNode newer("M", nullptr);
    CNameIndex index;
    index.Insert(&older);
    index.Insert(&newer);
    index.Erase(&older);
    EXPECT_EQ(index.Find("m"), &newer);
    EXPECT_EQ(index.Size(), 1u);
}

// A copy finds what its original finds, and each changes on its own afterwards; a copy taken
// into an index that had grown larger leaves none of its names behind.
TEST(NameIndex, CopiesStandApart)
{
    std::vector<std::unique_ptr<CMacroNode>> nodes;
    for (int i = 0; i < 200; ++i) {
        nodes.push_back(std::make_unique<CMacroNode>("n" + std::to_string(i), nullptr));
    }
    CNameIndex original;
    for (int i = 0; i < 20; ++i) original.Insert(nodes[i].get());
    CNameIndex copy;
    for (const auto& node : nodes) copy.Insert(node.get());
    copy.CopyFrom(original);
    EXPECT_EQ(copy.Size(), 20u);
    copy.Erase(nodes[3].get());
    copy.Insert(nodes[150].get());
    for (int i = 0; i < 200; ++i) {
        const std::string name = "N" + std::to_string(i);
        EXPECT_EQ(original.Find(name), i < 20 ? nodes[i].get() : nullptr) << name;
        EXPECT_EQ(copy.Find(name), (i < 20 && i != 3) || i == 150 ? nodes[i].get() : nullptr)
            << name;
    }
}

TEST(NameIndex, EveryChangeIsCounted)
{
    // A caller that remembers what Find gave trusts it while Changes() stays the same.
    CMacroNode a("a", nullptr);
    CMacroNode b("b", nullptr);
    CNameIndex other;
    other.Insert(&b);
    CNameIndex index;
    std::vector<std::uint64_t> seen{index.Changes()};
    index.Insert(&a);
    seen.push_back(index.Changes());
    index.Erase(&a);
    seen.push_back(index.Changes());
    index.Insert(&a);
    index.Clear();
    seen.push_back(index.Changes());
    index.CopyFrom(other);
    seen.push_back(index.Changes());
    index.CopyFrom(other);
    seen.push_back(index.Changes());
    for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_NE(seen[i], seen[i - 1]) << i;
    EXPECT_NE(index.Changes(), other.Changes());
    EXPECT_EQ(index.Find("B"), &b);
}

}  // namespace

TEST(NameIndex, ToldWhetherANameOtherThanADirectivesIsHeld)
{
    // A word that begins with neither '#' nor "/#" can find something only once such a name has
    // been indexed; an Erase keeps the answer, a Clear forgets it and a copy takes the other's.
    struct Case {
        const char* m_name;
        bool m_other;
    };
    static const Case kCases[] = {{"#include", false}, {"/#if", false}, {"#", false},  {"m", true},
                                  {"/m", true},        {"/", true},     {"!--", true}, {"", true}};
    for (const Case& c : kCases) {
        CMacroNode directive("#define", nullptr);
        CMacroNode node(c.m_name, nullptr);
        CNameIndex index;
        index.Insert(&directive);
        EXPECT_FALSE(index.MayHoldOtherNames());
        index.Insert(&node);
        EXPECT_EQ(index.MayHoldOtherNames(), c.m_other) << c.m_name;
        index.Erase(&node);
        EXPECT_EQ(index.MayHoldOtherNames(), c.m_other) << c.m_name;
        CNameIndex copy;
        copy.CopyFrom(index);
        EXPECT_EQ(copy.MayHoldOtherNames(), c.m_other) << c.m_name;
        index.Clear();
        EXPECT_FALSE(index.MayHoldOtherNames()) << c.m_name;
        copy.CopyFrom(index);
        EXPECT_FALSE(copy.MayHoldOtherNames()) << c.m_name;
    }
}
