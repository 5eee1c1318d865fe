// Include sites: the last site resolved is tried first, as a page tends to include one piece again
// and again; a few sites are looked through in turn, more are found by a hash of folder and name.

#include "engine/include_sites.h"

#include <functional>
#include <utility>

#include "services/paths.h"

std::uint64_t CIncludeSites::KeyOf(std::string_view folder, std::string_view name)
{
    const std::uint64_t first = std::hash<std::string_view>{}(folder);
    const std::uint64_t second = std::hash<std::string_view>{}(name);
    return first ^ (second + 0x9E3779B97F4A7C15ull + (first << 6) + (first >> 2));
}

std::size_t CIncludeSites::Find(std::string_view folder, std::string_view name) const
{
    if (m_sites.size() <= kScannedSites) {
        for (std::size_t i = 0; i < m_sites.size(); ++i) {
            if (Matches(m_sites[i], folder, name)) return i;
        }
        return kNone;
    }
    const auto [begin, end] = m_byKey.equal_range(KeyOf(folder, name));
    for (auto it = begin; it != end; ++it) {
        if (Matches(m_sites[it->second], folder, name)) return it->second;
    }
    return kNone;
}

IncludeSite& CIncludeSites::Resolve(std::string_view folder, std::string_view name)
{
    if (m_last != kNone && Matches(m_sites[m_last], folder, name)) return Take(m_last);
    const std::size_t found = Find(folder, name);
    if (found != kNone) return Take(found);

    IncludeSite site;
    site.m_folder = folder;
    site.m_name = name;
    std::string path = site.m_folder;
    site.m_fits = ComposePath(path, site.m_name, true, true);
    site.m_path = std::move(path);
    m_last = m_sites.size();
    m_sites.push_back(std::move(site));
    if (m_sites.size() > kScannedSites) {
        // Past the few looked through in turn: every site is indexed, the earlier ones at once.
        if (m_byKey.empty()) {
            for (std::size_t i = 0; i < m_last; ++i) {
                m_byKey.emplace(KeyOf(m_sites[i].m_folder, m_sites[i].m_name), i);
            }
        }
        const IncludeSite& added = m_sites[m_last];
        m_byKey.emplace(KeyOf(added.m_folder, added.m_name), m_last);
    }
    return Take(m_last);
}

IncludeSite& CIncludeSites::ResolveFrom(std::string_view including, std::string_view name)
{
    if (m_last != kNone) {
        // The folder of the site resolved last is that of `including` when it begins the path
        // and no '/' follows: then the search for the last '/' can be spared.
        IncludeSite& last = m_sites[m_last];
        const std::string_view folder = last.m_folder;
        if (last.m_name == name && (folder.empty() || folder.back() == '/') &&
            including.substr(0, folder.size()) == folder &&
            including.find('/', folder.size()) == std::string_view::npos) {
            if (!last.m_onPage) NoteOnPage(m_last);
            return last;
        }
    }
    return Resolve(including.substr(0, including.rfind('/') + 1), name);  // npos + 1 is 0
}

void CIncludeSites::NoteOnPage(std::size_t index)
{
    m_sites[index].m_onPage = true;
    m_onPage.push_back(index);
}

void CIncludeSites::Clear()
{
    m_last = kNone;
    m_sites.clear();
    m_byKey.clear();
    m_onPage.clear();
}

void CIncludeSites::NextPage()
{
    if (m_sites.size() > kKeptSites) {
        Clear();
        return;
    }
    for (const std::size_t index : m_onPage) {
        IncludeSite& site = m_sites[index];
        site.m_snapshot.reset();
        site.m_noted = false;
        site.m_onPage = false;
    }
    m_onPage.clear();
}
