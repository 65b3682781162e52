/*
 * Turns header text into an ordered list of Header entries and back into text. Both Set overloads
 * fill m_headers, one by parsing lines and the other by copying another list, while Get writes the
 * entries out again in list order. A header may occur several times, so lookups by name go through
 * the vector from the front and ignore case.
 */
#include "rondelheaderlist.h"
#include "trim.h"

#include <strings.h>

namespace {
std::string trim(const std::string &s) { return Plat_trimmed(s, PLAT_BLANKS_LINE); }
} // namespace

std::string Header::Value() const
{
    std::string v = m_main;
    for (const auto &p : m_params)
        v += "; " + p;
    return v;
}

// Replaces main value and parameters together. With "a;b;;c" the first ";" is at 1, so the main
// value is "a"; the pieces after it are "b", "" and "c", and the empty one is dropped, so Value()
// gives "a; b; c".
void Header::SetValue(const std::string &value)
{
    m_params.clear();
    size_t semi = value.find(';');
    m_main = trim(value.substr(0, semi));
    while (semi != std::string::npos) {
        size_t next = value.find(';', semi + 1);
        std::string p = trim(value.substr(semi + 1, next == std::string::npos ? std::string::npos : next - semi - 1));
        if (!p.empty())
            m_params.push_back(p);
        semi = next;
    }
}

int Header::RemoveAllParameters()
{
    int n = (int)m_params.size();
    m_params.clear();
    return n;
}

void RondelHeaderList::Set(const std::string &text, bool clear, bool onlyNew)
{
    if (clear)
        Clear();
    size_t pos = 0;
    while (pos < text.size()) {
        size_t eol = text.find('\n', pos);
        std::string line = text.substr(pos, eol == std::string::npos ? std::string::npos : eol - pos);
        // A last line without a line feed moves pos to the end, which stops the loop.
        pos = eol == std::string::npos ? text.size() : eol + 1;
        // Only the first colon separates, so a value may hold colons itself, as in "Host: a:80".
        size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::string name = trim(line.substr(0, colon));
        if (name.empty())
            continue;
        // Find also sees entries added by this same call, so of two equal names in the text only
        // the first gets in.
        if (onlyNew && Find(name))
            continue;
        Add(name, line.substr(colon + 1));
    }
}

void RondelHeaderList::Set(const RondelHeaderList &other, bool clear, bool onlyNew)
{
    if (clear)
        Clear();
    for (const auto &h : other.m_headers)
        if (!onlyNew || !Find(h.Name()))
            m_headers.push_back(h);
}

std::string RondelHeaderList::Get() const
{
    std::string out;
    for (const auto &h : m_headers)
        out += h.Name() + ": " + h.Value() + "\r\n";
    return out;
}

Header *RondelHeaderList::Find(const std::string &name)
{
    for (auto &h : m_headers)
        if (strcasecmp(h.Name().c_str(), name.c_str()) == 0)
            return &h;
    return nullptr;
}

const Header *RondelHeaderList::Find(const std::string &name) const
{
    return const_cast<RondelHeaderList *>(this)->Find(name);
}

Header *RondelHeaderList::Add(const std::string &name, const std::string &value)
{
    Header h;
    h.Init(name, value);
    m_headers.push_back(h);
    // Points into the vector: a later addition or removal can leave it dangling, so don't keep it.
    return &m_headers.back();
}

int RondelHeaderList::RemoveAll(const std::string &name)
{
    int n = 0;
    for (auto it = m_headers.begin(); it != m_headers.end();) {
        if (strcasecmp(it->Name().c_str(), name.c_str()) == 0) {
            // erase returns the entry after the removed one, so the iterator must not be advanced
            // as well.
            it = m_headers.erase(it);
            ++n;
        } else {
            ++it;
        }
    }
    return n;
}

int RondelHeaderList::CountOf(const std::string &name) const
{
    int n = 0;
    for (const auto &h : m_headers)
        if (strcasecmp(h.Name().c_str(), name.c_str()) == 0)
            ++n;
    return n;
}
