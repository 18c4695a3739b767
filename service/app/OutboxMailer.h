#pragma once

#include <filesystem>
#include <string>

#include "domain/kernel/Clock.h"
#include "domain/kernel/Mailer.h"

namespace corvane::app {

// Writes each message as one file "<millis>-<random>.eml" into a folder, for development
// and for tests that read the codes back. Logs the file name, never the content.
class OutboxMailer : public Mailer {
public:
    OutboxMailer(std::filesystem::path folder, const Clock &clock, std::string from = "no-reply@localhost");
    bool send(db::Database &db, const MailMessage &message) override;

private:
    std::filesystem::path m_folder;
    const Clock &m_clock;
    std::string m_from;
};

} // namespace corvane::app
