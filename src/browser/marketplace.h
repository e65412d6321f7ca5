#pragma once

// The marketplace's addresses. Every page address is the base address followed by a path; the
// engine reads the base only through marketplace_base_url(), so the test harness and the demo can
// point it at a local replica (browser/testing/marketplace_override.h). The shipped program has
// no other way to change it.

#include <QString>
#include <QtGlobal>
#include <optional>
#include <utility>

namespace browser {

// Scheme and host, without a trailing slash: "https://www.quillory.com".
QString marketplace_base_url();
// The registered domain that every page address contains: "quillory.com".
QString marketplace_domain();
// marketplace_base_url() followed by path (which starts with "/").
QString marketplace_url(const QString& path);

// Whether `url` is a page of the marketplace: the scheme and port of marketplace_base_url() and
// its host or another host of the marketplace's domain. Parsed, not a substring test, so an
// error page, about:blank or a foreign address that merely mentions the domain is not one.
bool is_marketplace_address(const QString& url);
// Whether `url` is one of the marketplace's login pages (contains either login path part).
bool is_login_page_address(const QString& url);

// Points the engine at the practice marketplace that a rehearsal serves inside this process on
// 127.0.0.1, for the lifetime of this object. It takes a port and nothing else, so only a local
// server can stand in for the marketplace; no command line, environment or file reaches it.
class PracticeMarketplace {
  public:
    // Throws std::invalid_argument for port 0.
    explicit PracticeMarketplace(quint16 port);
    // Restores the address in effect before.
    ~PracticeMarketplace();

    PracticeMarketplace(const PracticeMarketplace&) = delete;
    PracticeMarketplace& operator=(const PracticeMarketplace&) = delete;

  private:
    std::optional<std::pair<QString, QString>> previous_;
};

// The home page with the open questions.
inline constexpr char HOME_PATH[] = "/";
// The sign-in page that login opens.
inline constexpr char SIGN_IN_PATH[] = "/student-auth-wizard?authOption=sign-in";
// An address containing this means login succeeded.
inline constexpr char DASHBOARD_PATH_PART[] = "/dashboard";
// An address containing either of these is a login page.
inline constexpr char AUTH_WIZARD_PATH_PART[] = "/student-auth-wizard";
inline constexpr char SIGNIN_PATH_PART[] = "/signin";
// Part of a client's profile link.
inline constexpr char MEMBER_PATH_PART[] = "/member/";
// Part of a subject link on a question's page.
inline constexpr char FIELDS_PATH_PART[] = "/fields/";
// Part of a question page's address.
inline constexpr char QUESTIONS_PATH_PART[] = "/questions/";

}  // namespace browser
