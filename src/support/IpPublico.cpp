/*
 * Finds the machine's public address by fetching a JSON object from an echo service and returning
 * its string member "ip"; ORVANE_URL_IP replaces the service address unless it is unset or empty.
 */
#include "support/IpPublico.h"

#include "support/Plataforma.h"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <stdexcept>

namespace orv {

namespace {

// An echo service answers a few hundred bytes; anything much larger is not one.
constexpr std::size_t kMaxResposta = 64 * 1024;

} // namespace

std::string urlIpPublico() {
    const char* env = std::getenv("ORVANE_URL_IP");
    return env && *env ? std::string(env) : std::string(kUrlIpPublico);
}

std::string ipPublico(const std::string& url, long tempoLimiteMs) {
    const std::string corpo = plataforma::obterHttp(url, tempoLimiteMs, kMaxResposta);
    // Parsing without exceptions turns malformed text into a discarded value, reported below as
    // one error.
    const nlohmann::json j = nlohmann::json::parse(corpo, nullptr, false);
    if (j.is_discarded() || !j.is_object())
        throw std::runtime_error("IP público: a resposta não é um objeto JSON");
    const auto ip = j.find("ip");
    if (ip == j.end() || !ip->is_string())
        throw std::runtime_error("IP público: a resposta não traz o membro \"ip\"");
    return ip->get<std::string>();
}

} // namespace orv
