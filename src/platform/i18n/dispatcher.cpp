/*
 * Serves interface texts from two separate stores: one keyed by the source text itself, the other
 * by text ids read from a sectioned file. LangDispatcher keeps its active number, tables and
 * listeners under one mutex, and translate() looks only in the active language's table. Localizer
 * takes no lock; its text() gives the fallback until a file has been loaded and activate() has
 * been called after that.
 */
#include "platform/i18n/dispatcher.h"

#include <fstream>

namespace i18n {

LangDispatcher::LangDispatcher() = default;

std::string LangDispatcher::languageName(int language) const {
    switch (language) {
        case 1:
            return "Portuguese";
        case 2:
            return "Spanish";
        case 3:
            return "English";
    }
    return "";
}

int LangDispatcher::activeLanguage() const {
    std::lock_guard lk(mutex_);
    return active_;
}

void LangDispatcher::setActiveLanguage(int language) {
    // The listeners are copied under the lock and run after it is released, because one that calls
    // translate() or activeLanguage() would otherwise block on the same mutex.
    std::vector<std::function<void(int)>> notify;
    {
        std::lock_guard lk(mutex_);
        if (language == active_ || language < 1 || language > 3) return;
        active_ = language;
        notify = listeners_;
    }
    for (auto& l : notify) l(language);
}

void LangDispatcher::addTranslation(int language, const std::string& source,
                                    const std::string& text) {
    std::lock_guard lk(mutex_);
    tables_[language][source] = text;
}

// A missing table or entry gives the source back, so an untranslated text still shows as it was
// written.
std::string LangDispatcher::translate(const std::string& source) const {
    std::lock_guard lk(mutex_);
    auto t = tables_.find(active_);
    if (t == tables_.end()) return source;
    auto it = t->second.find(source);
    return it == t->second.end() ? source : it->second;
}

void LangDispatcher::onLanguageChanged(std::function<void(int)> listener) {
    std::lock_guard lk(mutex_);
    listeners_.push_back(std::move(listener));
}

namespace {
std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return "";
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}
}  // namespace

bool Localizer::loadFromFile(const std::string& path) {
    std::ifstream in(path);
    if (!in) return false;
    // Cleared only once the file is open, so a path that cannot be read leaves the earlier texts
    // in place.
    languages_.clear();
    std::string line;
    while (std::getline(in, line)) {
        line = trim(line);
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (line.front() == '[' && line.back() == ']') {
            languages_.emplace_back(line.substr(1, line.size() - 2),
                                    std::map<std::string, std::string>{});
        } else if (!languages_.empty()) {
            // Only the first '=' splits: "a = b=c" stores "b=c" under "a". A repeated key in a
            // section keeps the last text, and keys before the first section are dropped.
            size_t eq = line.find('=');
            if (eq != std::string::npos)
                languages_.back().second[trim(line.substr(0, eq))] = trim(line.substr(eq + 1));
        }
    }
    index_ = 0;
    return true;
}

void Localizer::setLanguageIndex(int index) {
    if (languages_.empty()) {
        index_ = 0;
        return;
    }
    // With three languages, -1 becomes 0 and 7 becomes 2; languageName() and text() index the list
    // with this value unchecked.
    index_ = index < 0 ? 0 : (index >= int(languages_.size()) ? int(languages_.size()) - 1 : index);
}

std::string Localizer::languageName() const {
    return languages_.empty() ? "" : languages_[size_t(index_)].first;
}

std::string Localizer::text(const std::string& id, const std::string& fallback) const {
    if (!active_ || languages_.empty()) return fallback;
    const auto& table = languages_[size_t(index_)].second;
    auto it = table.find(id);
    return it == table.end() ? fallback : it->second;
}

}  // namespace i18n
