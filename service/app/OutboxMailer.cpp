#include "app/OutboxMailer.h"

#include <fstream>
#include <iostream>

#include "domain/Crypto.h"
#include "domain/Time.h"

namespace corvane::app {

OutboxMailer::OutboxMailer(std::filesystem::path folder, const Clock &clock)
    : m_folder(std::move(folder))
    , m_clock(clock)
{ }

bool OutboxMailer::send(const MailMessage &message)
{
    std::error_code ec;
    std::filesystem::create_directories(m_folder, ec);
    const std::int64_t now = m_clock.nowMs();
    const std::string name = std::to_string(now) + "-" + crypto::randomHex(4) + ".eml";
    const auto temporary = m_folder / (name + ".part");
    {
        std::ofstream out(temporary, std::ios::binary);
        out << "Date: " << timeutil::formatIso(now) << "\r\n"
            << "To: " << message.to << "\r\n"
            << "Subject: " << message.subject << "\r\n"
            << "Content-Type: text/plain; charset=utf-8\r\n\r\n"
            << message.body;
        if (!out) {
            std::filesystem::remove(temporary, ec);
            std::cerr << "corvane-service: cannot write mail to the outbox " << m_folder << std::endl;
            return false;
        }
    }
    // Readers never see a half-written message.
    std::filesystem::rename(temporary, m_folder / name, ec);
    if (ec) {
        return false;
    }
    std::cerr << "corvane-service: mail written to outbox as " << name << std::endl;
    return true;
}

} // namespace corvane::app
