#pragma once

#include "ConfigManager.h"

#include <QString>

// Process-wide values: settings with their built-in defaults, fixed names and paths, product facts.
// Settings are written only on the UI thread while no run is going on; workers only read them.
class MyGlobal
{
public:
    // Settings (section SettingsDialog), with the built-in defaults.
    static inline int gmaptimeout = 10;
    static inline int delay_min_searchbtn = 3;
    static inline int delay_max_searchbtn = 5;
    static inline int linke2count = 10;
    static inline int httptimeout = 10;
    static inline int worker_count = 5;
    static inline int is_smart_mode = 1;
    static inline int delcache = 0; // section systemcef
    static inline QString langselectvalue = QStringLiteral("en-US");
    static inline QString forbidden_email_keys = QStringLiteral("email@example.com;email@domain.com");
    static inline const QString all_columns = QStringLiteral(
        "Company;Website;Phone;Address;Categories;Email;Phone2;Whatsapp;Facebook;Linkedin;Twitter;Instagram;"
        "TikTok;Createdon;Updatedon;Status");
    static inline QString visible_columns = all_columns;

    // Fixed names.
    static const QString CompanyName;
    static const QString ProductName;
    static const QString Cef_CachePath;
    static const QString SettingsFileName;
    static const QString CountrydbFileName;
    static const QString GmapdbFileName;
    static const QString KeyFileName;

    // Paths, filled by InitPaths() (program start, or a test's set-up).
    static inline QString CountrydbPatch;
    static inline QString GmapdbPatch;
    static inline QString SettingsPath;
    // Raw database key as 64 hex digits; never logged, shown or written to settings.ini.
    static inline QString GmapdbChao;

    // Map site. The base address may be overridden by the [endpoints] section of settings.ini;
    // SetMapBase() recomputes the addresses made from it.
    static inline QString url_googlemap_base = QStringLiteral("https://www.google.com");
    static inline QString url_googlemap_home = QStringLiteral("https://www.google.com/maps");
    static inline QString url_tbm_keys = QStringLiteral("tbm=map&authuser=");
    static inline QString url_googlemap_search = QStringLiteral("https://www.google.com/maps/search/");
    static void SetMapBase(const QString& base);

    // Product facts.
    static const QString Display_name;
    static const QString v_bb;
    static const QString about_Displayname;
    static const QString v_check_xml_u;
    static inline QString about_email = QStringLiteral(TREVASKO_SUPPORT_EMAIL);
    static inline QString base_u = QStringLiteral(TREVASKO_SITE_ROOT);
    static inline QString help_url_en = QStringLiteral(TREVASKO_HELP_URL_EN);
    static inline QString help_url_zh = QStringLiteral(TREVASKO_HELP_URL_ZH);
    static inline QString home_url_en = QStringLiteral(TREVASKO_HOME_URL_EN);
    static inline QString home_url_zh = QStringLiteral(TREVASKO_HOME_URL_ZH);
    static inline QString mz_url_en = QStringLiteral(TREVASKO_LEGAL_URL_EN);
    static inline QString mz_url_zh = QStringLiteral(TREVASKO_LEGAL_URL_ZH);

    // The one settings reader and writer of the process.
    static inline ConfigManager cf_mer;

    // Run-time state: outcome code of the last map search run.
    static inline int currentKeyword_code = 0;

    // Computes the file paths in the data folder. The key is loaded by the storage layer.
    static void InitPaths();
};
