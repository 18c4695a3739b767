/*
 * Turns a message into mail text stamped with the clock's time and stores it through a temporary
 * file that is renamed once written. A refused message or a failed write or rename gives false;
 * the database argument is unused.
 */
#include "app/OutboxMailer.h"

#include <fstream>
#include <iostream>

#include "app/MailComposer.h"
#include "domain/kernel/Crypto.h"

namespace corvane::app {

OutboxMailer::OutboxMailer(std::filesystem::path folder, const Clock &clock, std::string from)
    : m_folder(std::move(folder))
    , m_clock(clock)
    , m_from(std::move(from))
{ }

bool OutboxMailer::send(db::Database &, const MailMessage &message)
{
    const std::int64_t now = m_clock.nowMs();
    const auto text = composeMail(message, m_from, now, BodyEncoding::EightBit);
    if (!text) {
        std::cerr << "corvane-service: refused to write a mail without one valid sender and recipient" << std::endl;
        return false;
    }
    std::error_code ec;
    // The error is not checked here: without a folder the stream below fails to open, and that is
    // reported.
    std::filesystem::create_directories(m_folder, ec);
    // The random part keeps mails from the same millisecond apart.
    const std::string name = std::to_string(now) + "-" + crypto::randomHex(4) + ".eml";
    const auto temporary = m_folder / (name + ".part");
    {
        std::ofstream out(temporary, std::ios::binary);
        out << *text;
        if (!out) {
            std::filesystem::remove(temporary, ec);
            std::cerr << "corvane-service: cannot write mail to the outbox " << m_folder << std::endl;
            return false;
        }
    }
    // Readers never see a half-written message.
    std::filesystem::rename(temporary, m_folder / name, ec);
    // A failed rename returns false without a log line.
    if (ec) {
        return false;
    }
    std::cerr << "corvane-service: mail written to outbox as " << name << std::endl;
    return true;
}

} // namespace corvane::app
