#pragma once

#include <QString>

// Facts about the product that the build fixes. The maker's site addresses come from the build
// options; [endpoints] site_base replaces the root and tests replace them all, on the UI thread
// before anything reads them.
class AppInfo
{
public:
    static QString companyName(); // also the parent folder of the data folder
    static QString productName(); // also the data folder's name
    static QString displayName();
    static QString version();
    static QString makerName();          // shown in the about box
    static QString updateManifestPath(); // below siteRoot()

    static QString siteRoot(); // empty: this build has no maker site
    static void setSiteRoot(const QString& root);
    static QString supportEmail();
    static void setSupportEmail(const QString& address);
    static QString helpUrlEn();
    static void setHelpUrlEn(const QString& url);
    static QString helpUrlZh();
    static void setHelpUrlZh(const QString& url);
    static QString homeUrlEn();
    static void setHomeUrlEn(const QString& url);
    static QString homeUrlZh();
    static void setHomeUrlZh(const QString& url);
    static QString legalUrlEn();
    static void setLegalUrlEn(const QString& url);
    static QString legalUrlZh();
    static void setLegalUrlZh(const QString& url);
};
