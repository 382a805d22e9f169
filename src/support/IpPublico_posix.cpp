/*
 * Fetches a URL body over http or https with libcurl, for the public-address lookup: a write
 * callback collects the body into a string under a size cap, and a failed transfer or a status
 * outside 200–299 becomes a runtime_error.
 */
#include "support/Plataforma.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <stdexcept>

namespace orv::plataforma {

namespace {

struct TDestino {
    std::string* corpo;
    std::size_t maximo;
};

std::size_t receber(char* dados, std::size_t tamanho, std::size_t n, void* destino) {
    auto* d = static_cast<TDestino*>(destino);
    const std::size_t total = tamanho * n;
    // Example: with a cap of 65536 and 65000 bytes held, a 1000-byte chunk is refused.
    if (d->corpo->size() + total > d->maximo) return 0; // makes curl stop with a write error
    d->corpo->append(dados, total);
    return total;
}

} // namespace

std::string obterHttp(const std::string& url, long tempoLimiteMs, std::size_t maximo) {
    static std::once_flag iniciado;
    // libcurl's global initialisation is not thread-safe, so it runs once per process however many
    // threads call here.
    std::call_once(iniciado, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) throw std::runtime_error("Não foi possível iniciar a consulta do IP público");
    std::string corpo;
    TDestino destino{&corpo, maximo};
    char erro[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_MAXREDIRS, 3L);
    // A configured or redirected URL never reaches files or other protocols.
    curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl.get(), CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, tempoLimiteMs);
    // The same limit bounds both the connection phase and the whole transfer.
    curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT_MS, tempoLimiteMs);
    curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L); // safe in worker threads
    curl_easy_setopt(curl.get(), CURLOPT_USERAGENT, "Orvane");
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, receber);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &destino);
    curl_easy_setopt(curl.get(), CURLOPT_ERRORBUFFER, erro);

    const CURLcode rc = curl_easy_perform(curl.get());
    // curl fills erro with a detailed message when it has one; otherwise the generic text for the
    // code is used.
    if (rc != CURLE_OK)
        throw std::runtime_error("IP público: " +
                                 std::string(*erro ? erro : curl_easy_strerror(rc)));
    long status = 0;
    // The status is that of the last response, after up to three redirects.
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status > 299)
        throw std::runtime_error("IP público: resposta HTTP " + std::to_string(status));

    return corpo;
}

} // namespace orv::plataforma
