/*
 * Sets up what runner tests need around the engine: copied output, captured log, redirected
 * folders, a sandbox marketplace and the runs themselves. set_up comes first, because the runs
 * need its server and the checks read its records. Runs are owned here and can be stopped
 * together, and the destructor ends them before it removes what they use. The checks then ask the
 * server what arrived, or search the recorded channels and files for passwords.
 */
#include "runner_fixture.h"

#include <QCoreApplication>
#include <QDir>

#include "browser/history_files.h"
#include "common/wait_for.h"

namespace e2e {

sandbox::Question runner_question(const std::string& id, const std::string& title) {
    sandbox::Question q;
    q.id = id;
    q.title = title;
    q.price_text = "$40";
    q.deadline_in_hours = 72;
    return q;
}

sandbox::Verification home_verification(double seconds, int from_visit, const std::string& style) {
    sandbox::Verification v;
    v.path = "/";
    v.seconds = seconds;
    v.from_visit = from_visit;
    v.style = style;
    return v;
}

RunnerFixture::~RunnerFixture() {
    runs_.clear();  // each run stops itself and waits a little for its end
    if (env_) {
        // Browsers working on a profile in this folder carry its path on their command line.
        // Waiting for them, up to 10 seconds, keeps them from writing into the folder while env_
        // removes it.
        test_common::wait_for([this] { return alive_mentioning(env_->path()) == 0; }, 10000);
    }
    // The rest goes in the reverse order of set_up. tap_ is last, so output printed during the
    // teardown is still copied.
    pacing_.reset();
    override_.reset();
    server_.reset();
    log_.reset();
    env_.reset();
    tap_.reset();
}

QString RunnerFixture::set_up(bool with_signed_in_profile) {
    tap_ = std::make_unique<OutputTap>();
    // The variables are redirected before any browser starts, because a child process takes its
    // environment at launch.
    env_ = std::make_unique<IsolatedEnvironment>();
    if (!env_->valid()) {
        return QStringLiteral("no temporary folder");
    }
    log_ = std::make_unique<browser::testing::LogCapture>();

    sandbox::Scenario scenario;
    scenario.name = "runner";
    scenario.accounts = {{RUNNER_USERNAME.toStdString(), RUNNER_PASSWORD.toStdString()},
                         {REJECTED_USERNAME.toStdString(), REJECTED_ACCOUNT_PASSWORD.toStdString()},
                         {NOTICED_USERNAME.toStdString(), NOTICED_PASSWORD.toStdString()}};
    scenario.questions = {runner_question("5101", "First listed question")};
    // Every sign-in form loses characters until its field first loses focus.
    scenario.faults.dropped_keys = {{"forms.user.username", 3}, {"forms.user.password", 4}};
    scenario.faults.sign_in_error = SIGN_IN_NOTICE.toStdString();
    scenario.faults.sign_in_error_accounts = {NOTICED_USERNAME.toStdString()};
    server_ = std::make_unique<sandbox::Server>(scenario);
    server_->start();
    override_ = std::make_unique<browser::testing::MarketplaceOverride>(
        QString::fromStdString(server_->address()));
    pacing_ = std::make_unique<async::PacingOverride>(fast_);

    if (with_signed_in_profile) {
        // This needs the running server, since the session cookie comes from a real sign-in at its
        // address.
        signed_in_profile_ = env_->new_profile_dir(QStringLiteral("signed-in"));
        return prepare_signed_in_profile(signed_in_profile_,
                                         QString::fromStdString(server_->address()),
                                         RUNNER_USERNAME, RUNNER_PASSWORD);
    }
    return {};
}

EngineRun& RunnerFixture::new_run(const QString& username, const QString& password,
                                  const QString& profile_dir) {
    // The vector holds pointers, so a reference returned earlier stays valid when more runs are
    // added. The run is not started yet, which leaves room to change its settings or set a stop
    // message.
    runs_.push_back(std::make_unique<EngineRun>(username, password, run_settings(profile_dir)));
    return *runs_.back();
}

bool RunnerFixture::stop_runs_except(const EngineRun* keep) {
    bool all_ended = true;
    for (const auto& run : runs_) {
        // With a null `keep` no run is spared.
        if (run.get() == keep || run->finished()) {
            continue;
        }
        run->stop();
        // The wait stands left of &&, so it happens for each run even after an earlier one failed
        // to end. The other way round, one false would skip the remaining waits.
        all_ended = test_common::wait_for([&run] { return run->finished(); }, 30000) && all_ended;
    }
    return all_ended;
}

int RunnerFixture::sign_ins_of(const QString& username) const {
    int n = 0;
    for (const auto& entry : server_->record().sign_ins) {
        n += entry.username == username.toStdString() ? 1 : 0;
    }
    return n;
}

bool RunnerFixture::bid_recorded(const std::string& question_id) const {
    for (const auto& bid : server_->record().bids) {
        // A refused bid, or one placed by another account, does not count.
        if (bid.question_id == question_id && bid.username == RUNNER_USERNAME.toStdString() &&
            bid.accepted) {
            return true;
        }
    }
    return false;
}

QStringList RunnerFixture::password_leaks(const QStringList& passwords,
                                          const QByteArray& stdout_marker,
                                          const QString& profile_dir,
                                          const QString& file_marker) const {
    QStringList leaks;
    for (const QString& password : passwords) {
        for (const QString& record : log_->records()) {
            if (record.contains(password)) {
                // The finding quotes the log record with the password replaced, so the test's own
                // report does not print it.
                leaks << QStringLiteral("engine log: ") +
                             QString(record).replace(password, QStringLiteral("<password>"));
            }
        }
        for (const auto& run : runs_) {
            for (const auto& entry : run->status().entries()) {
                // An entry is searched both as message text and as the JSON text of its event,
                // since either may carry the password.
                if (entry.message.contains(password) ||
                    QString::fromStdString(entry.event.dump()).contains(password)) {
                    leaks << QStringLiteral("a status report");
                }
            }
        }
        if (tap_->seen().contains(password.toUtf8())) {
            leaks << QStringLiteral("standard output");
        }
        // The search covers the whole redirected folder, so profiles, home, cache and temporary
        // files are included.
        for (const QString& file : files_containing(env_->path(), password)) {
            leaks << QStringLiteral("file ") + file;
        }
    }
    // The searches find what is there.
    if (!tap_->seen().contains(stdout_marker)) {
        // An empty list means something only if the searches work. The caller passes a marker that
        // is known to have been printed; if the copy lacks it, finding no password there proves
        // nothing.
        leaks << QStringLiteral("the standard output copy misses '%1'")
                     .arg(QString::fromUtf8(stdout_marker));
    }
    const QString processed =
        QDir(profile_dir).filePath(QString::fromLatin1(browser::PROCESSED_QUESTIONS_FILE));
    // The same check for the file search: the marker has to turn up in the processed-questions
    // file of this profile, so a hit in some other file is not enough.
    if (!files_containing(profile_dir, file_marker).contains(processed)) {
        leaks << QStringLiteral("the file search misses '%1' in %2").arg(file_marker, processed);
    }
    return leaks;
}

}  // namespace e2e
