/*
 * Locates the running program through the /proc/self/exe link, and replaces files atomically with
 * POSIX calls: write a uniquely named temporary file, flush it to the disk, rename it over the
 * destination, then flush the folder.
 */
#include "support/Arquivos.h"

#include <atomic>
#include <cerrno>
#include <stdexcept>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace orv {

std::string pastaExecutavel() {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    return incluirBarra(textoDeCaminho(exe.parent_path()));
}

std::string caminhoExecutavel() {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : textoDeCaminho(exe);
}

void gravarArquivoAtomico(std::string_view caminho, std::string_view bytes) {
    // Shared by every call: together with the process id it keeps temporary names distinct across
    // threads and processes writing the same destination.
    static std::atomic<unsigned> sequencia{0};
    const std::string destino(caminho);
    // Never ends in the destination's extension: no folder scan takes it for a document.
    const std::string temp = destino + ".tmp" + std::to_string(::getpid()) + "-" +
                             std::to_string(sequencia.fetch_add(1));
    // O_EXCL makes creation fail rather than reuse a leftover temporary file of the same name.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) throw std::runtime_error("Não foi possível criar o arquivo \"" + destino + "\"");
    bool ok = true;
    for (std::size_t feito = 0; ok && feito < bytes.size();) {
        // A partial write advances the offset and EINTR retries; any other error ends the loop.
        const ssize_t n = ::write(fd, bytes.data() + feito, bytes.size() - feito);
        if (n >= 0)
            feito += static_cast<std::size_t>(n);
        else if (errno != EINTR)
            ok = false;
    }
    ok = ok && ::fsync(fd) == 0;
    // Close runs even after an earlier failure, so the descriptor is released, and a failed close
    // also fails the write.
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temp.c_str(), destino.c_str()) == 0;
    if (!ok) {
        ::unlink(temp.c_str());
        throw std::runtime_error("Erro ao gravar o arquivo \"" + destino + "\"");
    }
    // The new name is an entry of the folder: it is durable once the folder is.
    const auto barra = destino.find_last_of('/');
    // With no slash the file lives in the current folder; otherwise the folder is the prefix
    // through the last slash.
    const std::string pasta = barra == std::string::npos ? "." : destino.substr(0, barra + 1);
    const int d = ::open(pasta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (d >= 0) {
        ::fsync(d);
        ::close(d);
    }
}

} // namespace orv
