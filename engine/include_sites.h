// Include sites: the names a page's #include tags wrote, each resolved once from the folder of the
// file holding the tag, with what the page has learnt about the file since. A page that includes
// one piece thousands of times composes its path once and looks the file up once; the pages after
// it that include the same piece find its path composed already.
#ifndef VELLUMIX_ENGINE_INCLUDE_SITES_H
#define VELLUMIX_ENGINE_INCLUDE_SITES_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct CCachedFile;

// One name as written, resolved from one folder.
struct IncludeSite {
    std::string m_folder;  // folder of the including file, through its last '/'
    std::string m_name;    // the name as the tag wrote it
    std::string m_path;    // ComposePath of the two; meaningful when m_fits
    bool m_fits = false;   // false: the composed path would be too long
    // The contents this page reads for m_path, once it has them (its snapshot of the file); null
    // while the file is read from the disk each time.
    std::shared_ptr<const CCachedFile> m_snapshot;
    bool m_noted = false;   // m_path is in the page's list of files read
    bool m_onPage = false;  // resolved on the current page: m_snapshot and m_noted are its own
};

class CIncludeSites {
public:
    CIncludeSites() = default;
    CIncludeSites(const CIncludeSites&) = delete;
    CIncludeSites& operator=(const CIncludeSites&) = delete;

    // The site of `name` written in a file of `folder` (a folder as FolderOfHostPath gives it),
    // composed on first use. The reference stays valid until the next Resolve or Clear.
    IncludeSite& Resolve(std::string_view folder, std::string_view name);
    // The same for `name` written in the file `including`, whose folder is its text through its
    // last '/'.
    IncludeSite& ResolveFrom(std::string_view including, std::string_view name);
    // Forgets every site (and the snapshots they hold).
    void Clear();
    // The next page begins: the sites stay (their paths are text alone), what the last page
    // learnt of their files is forgotten. Past many sites, all are forgotten.
    void NextPage();
    std::size_t Size() const { return m_sites.size(); }

private:
    // Up to this many sites are looked through one by one; past it a hash index finds them.
    static constexpr std::size_t kScannedSites = 8;
    // Beyond this many sites kept from earlier pages, a new page starts with none.
    static constexpr std::size_t kKeptSites = 1024;
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

    static std::uint64_t KeyOf(std::string_view folder, std::string_view name);
    static bool Matches(const IncludeSite& site, std::string_view folder, std::string_view name)
    {
        return site.m_name == name && site.m_folder == folder;
    }
    std::size_t Find(std::string_view folder, std::string_view name) const;  // index, or kNone
    // Site `index`, resolved on the current page.
    IncludeSite& Take(std::size_t index)
    {
        IncludeSite& site = m_sites[index];
        if (!site.m_onPage) NoteOnPage(index);
        m_last = index;
        return site;
    }
    void NoteOnPage(std::size_t index);  // the first time a page resolves site `index`

    std::vector<IncludeSite> m_sites;                             // in order of first use
    std::unordered_multimap<std::uint64_t, std::size_t> m_byKey;  // KeyOf -> index, once many
    std::size_t m_last = kNone;                                   // index resolved last
    std::vector<std::size_t> m_onPage;  // the sites resolved on the current page
};

#endif  // VELLUMIX_ENGINE_INCLUDE_SITES_H
