// Include sites: each (folder, name) pair is composed once, into the path ComposePath gives, and
// found again however the lookups alternate.

#include "engine/include_sites.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "services/file_io.h"
#include "services/include_cache.h"
#include "services/paths.h"

namespace {

std::string Composed(const std::string& folder, const std::string& name, bool& fits)
{
    std::string path = folder;
    fits = ComposePath(path, name, true, true);
    return path;
}

TEST(IncludeSitesTest, EachSiteIsWhatComposePathMakesOfIt)
{
    const struct {
        const char* m_folder;
        std::string m_name;
    } cases[] = {
        {"/site/", "part.inc"},
        {"/site/", "sub/part.inc"},
        {"/site/sub/", "../part.inc"},
        {"/site/sub/", "..\\part.inc"},
        {"/site/", "/abs/part.inc"},
        {"/site/", "noext"},
        {"/site/", ""},
        {"", "part.inc"},
        {"/site/", std::string(kMaxPath, 'n')},  // too long: no path
    };
    CIncludeSites sites;
    for (const auto& c : cases) {
        bool fits = false;
        const std::string expected = Composed(c.m_folder, c.m_name, fits);
        const IncludeSite& site = sites.Resolve(c.m_folder, c.m_name);
        EXPECT_EQ(site.m_fits, fits) << c.m_folder << " + " << c.m_name;
        if (fits) {
            EXPECT_EQ(site.m_path, expected) << c.m_folder << " + " << c.m_name;
        }
        EXPECT_EQ(site.m_snapshot, nullptr);
        EXPECT_FALSE(site.m_noted);
    }
    EXPECT_EQ(sites.Size(), std::size(cases));
}

TEST(IncludeSitesTest, LookupsInAnyOrderFindTheSameSite)
{
    // The same name from two folders, two names from one folder, and names that are prefixes of
    // each other: only the exact pair finds a site, whichever was resolved last.
    const std::vector<std::pair<std::string, std::string>> pairs = {
        {"/a/", "x.inc"}, {"/b/", "x.inc"}, {"/a/", "y.inc"}, {"/a/", "x.in"}, {"/a/b/", "x.inc"},
    };
    CIncludeSites sites;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        sites.Resolve(pairs[i].first, pairs[i].second).m_noted = i % 2 == 0;
    }
    const std::size_t order[] = {0, 0, 1, 0, 4, 3, 2, 2, 1, 4, 0};
    for (const std::size_t i : order) {
        const IncludeSite& site = sites.Resolve(pairs[i].first, pairs[i].second);
        EXPECT_EQ(site.m_folder, pairs[i].first);
        EXPECT_EQ(site.m_name, pairs[i].second);
        EXPECT_EQ(site.m_noted, i % 2 == 0) << pairs[i].first << pairs[i].second;
    }
    EXPECT_EQ(sites.Size(), pairs.size());
}

// ResolveFrom takes the folder of the including file through its last '/': the shortcut through
// the site resolved last must not take a file of a subfolder, or of a folder whose name only
// begins alike, for one of that site's folder.
TEST(IncludeSitesTest, ResolveFromTakesTheIncludingFilesFolder)
{
    const struct {
        const char* m_including;
        const char* m_folder;
    } cases[] = {
        {"/sx.htm", "/"},
        {"/s/page.htm", "/s/"},
        {"/s/other.htm", "/s/"},
        {"/s/sub/a.htm", "/s/sub/"},
        {"/s/page.htm", "/s/"},
        {"/sx/page.htm", "/sx/"},
        {"/s/sub/a.htm", "/s/sub/"},
        {"/s/sub\\a.htm", "/s/"},
        {"page.htm", ""},
        {"sub/page.htm", "sub/"},
        {"page.htm", ""},
        {"/page.htm", "/"},
        {"/", "/"},
    };
    CIncludeSites sites;
    sites.Resolve("/s", "x.inc");  // a folder without its '/': never taken by the shortcut
    for (const auto& c : cases) {
        const IncludeSite& site = sites.ResolveFrom(c.m_including, "x.inc");
        EXPECT_EQ(site.m_folder, c.m_folder) << c.m_including;
        EXPECT_EQ(site.m_name, "x.inc") << c.m_including;
    }
}

TEST(IncludeSitesTest, ManySitesStayApartAndClearForgetsThem)
{
    // Past the few sites looked through in turn the index takes over: the sites made before it
    // are found through it as well as the later ones.
    CIncludeSites sites;
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 500; ++i) {
            IncludeSite& site =
                sites.Resolve("/f" + std::to_string(i % 7) + "/", "n" + std::to_string(i) + ".inc");
            EXPECT_EQ(site.m_path,
                      "/f" + std::to_string(i % 7) + "/n" + std::to_string(i) + ".inc");
            if (round == 0) {
                EXPECT_FALSE(site.m_noted) << i;
                site.m_noted = true;
            } else {
                EXPECT_TRUE(site.m_noted) << i;  // found again, not made anew
            }
        }
        EXPECT_EQ(sites.Size(), 500u);
    }
    sites.Clear();
    EXPECT_EQ(sites.Size(), 0u);
    EXPECT_FALSE(sites.Resolve("/f0/", "n0.inc").m_noted);
    EXPECT_EQ(sites.Size(), 1u);
}

// The next page finds the sites of the pages before it, without what they learnt of the files;
// a page after very many sites starts with none.
TEST(IncludeSitesTest, SitesOutliveThePageButNotWhatItLearnt)
{
    CIncludeSites sites;
    IncludeSite& first = sites.ResolveFrom("/site/page.htm", "a.inc");
    first.m_noted = true;
    first.m_snapshot = std::make_shared<const CCachedFile>();
    sites.Resolve("/site/", "b.inc").m_noted = true;
    sites.NextPage();
    EXPECT_EQ(sites.Size(), 2u);
    for (const char* name : {"a.inc", "b.inc", "a.inc"}) {
        const IncludeSite& again = sites.ResolveFrom("/site/other.htm", name);
        EXPECT_EQ(again.m_path, std::string("/site/") + name);
        EXPECT_FALSE(again.m_noted) << name;
        EXPECT_EQ(again.m_snapshot, nullptr) << name;
    }
    EXPECT_EQ(sites.Size(), 2u);
    for (int i = 0; i < 2000; ++i) sites.Resolve("/f/", "n" + std::to_string(i));
    sites.NextPage();
    EXPECT_EQ(sites.Size(), 0u);
}

}  // namespace
