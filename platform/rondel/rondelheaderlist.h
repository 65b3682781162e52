#pragma once
// Header lists as the browser hands them over: one header per line, "Name: value", parameters of
// a value separated by ";".
#include <string>
#include <vector>

class Header {
public:
    void Init(const std::string &name, const std::string &value) { m_name = name; SetValue(value); }
    const std::string &Name() const { return m_name; }
    // The value with its parameters, as text.
    std::string Value() const;
    // Splits the text at ";" into the main value and its parameters.
    void SetValue(const std::string &value);
    // Removes every parameter; returns how many were removed.
    int RemoveAllParameters();
    const std::vector<std::string> &Parameters() const { return m_params; }

private:
    std::string m_name;
    std::string m_main;
    std::vector<std::string> m_params;
};

class RondelHeaderList {
public:
    // Parses text (lines "Name: value", CR LF or LF). With clear, the list is emptied first; with
    // onlyNew, a header whose name is already in the list is skipped.
    void Set(const std::string &text, bool clear = true, bool onlyNew = false);
    void Set(const RondelHeaderList &other, bool clear = true, bool onlyNew = false);
    // One "Name: value" line per header, each ended by CR LF.
    std::string Get() const;
    // First header of that name (case ignored), or null.
    Header *Find(const std::string &name);
    const Header *Find(const std::string &name) const;
    Header *Add(const std::string &name, const std::string &value);
    int RemoveAll(const std::string &name);
    void Clear() { m_headers.clear(); }
    bool Empty() const { return m_headers.empty(); }
    size_t Count() const { return m_headers.size(); }
    int CountOf(const std::string &name) const;
    std::vector<Header> &Headers() { return m_headers; }

private:
    std::vector<Header> m_headers;
};
