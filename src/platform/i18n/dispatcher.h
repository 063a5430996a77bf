#pragma once
// The three-language translation dispatcher: 1 Portuguese, 2 Spanish, 3 English. Texts are
// written in Portuguese; a translation table per language turns them into the active language.
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace i18n {

class LangDispatcher {
  public:
    LangDispatcher();
    int languageCount() const { return 3; }
    std::string languageName(int language) const;  // "Portuguese", "Spanish", "English"
    int activeLanguage() const;
    // Selecting the language that is already active does nothing; an unknown number is refused.
    void setActiveLanguage(int language);
    void addTranslation(int language, const std::string& source, const std::string& text);
    std::string translate(const std::string& source) const;
    // Called after the active language changed (windows re-read their captions).
    void onLanguageChanged(std::function<void(int)> listener);

  private:
    mutable std::mutex mutex_;
    int active_ = 1;
    std::map<int, std::map<std::string, std::string>> tables_;
    std::vector<std::function<void(int)>> listeners_;
};

// The UI toolkit's own texts (button captions, grid and editor texts), loaded from an INI file
// whose sections are languages in file order and whose keys are text ids.
class Localizer {
  public:
    bool loadFromFile(const std::string& path);
    int languageCount() const { return int(languages_.size()); }
    // Indexes count from 0; an index beyond the file's languages is clamped to the last one.
    void setLanguageIndex(int index);
    int languageIndex() const { return index_; }
    std::string languageName() const;
    void activate() { active_ = !languages_.empty(); }
    bool active() const { return active_; }
    std::string text(const std::string& id, const std::string& fallback) const;

  private:
    std::vector<std::pair<std::string, std::map<std::string, std::string>>> languages_;
    int index_ = 0;
    bool active_ = false;
};

}  // namespace i18n
