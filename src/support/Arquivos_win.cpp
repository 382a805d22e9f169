/*
 * Finds the running program's path with GetModuleFileNameW, and replaces files atomically through
 * the Win32 API: a new uniquely named temporary file, a flush, then a write-through move over the
 * destination.
 */
#include "support/Arquivos.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <vector>

namespace orv {

std::string caminhoExecutavel() {
    std::vector<wchar_t> buf(MAX_PATH);
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0) return {};
        // A result that fills the whole buffer may be truncated, so the buffer doubles and the
        // call repeats; n == 0 means failure.
        if (n < buf.size())
            return textoDeCaminho(std::filesystem::path(std::wstring(buf.data(), n)));
        buf.resize(buf.size() * 2);
    }
}

std::string pastaExecutavel() {
    const std::string exe = caminhoExecutavel();
    if (exe.empty()) return {};
    return incluirBarra(textoDeCaminho(caminhoFs(exe).parent_path()));
}

void gravarArquivoAtomico(std::string_view caminho, std::string_view bytes) {
    static std::atomic<unsigned> sequencia{0};
    const std::string destino(caminho);
    // Never ends in the destination's extension: no folder scan takes it for a document.
    const std::wstring temp = caminhoFs(destino + ".tmp" + std::to_string(GetCurrentProcessId()) +
                                        "-" + std::to_string(sequencia.fetch_add(1)))
                                  .wstring();
    // CREATE_NEW fails on an existing temporary file, and share mode 0 keeps other handles out
    // while it is written.
    HANDLE h = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        throw std::runtime_error("Não foi possível criar o arquivo \"" + destino + "\"");
    bool ok = true;
    for (std::size_t feito = 0; ok && feito < bytes.size();) {
        // WriteFile takes a 32-bit length, so large inputs go in chunks of at most 2^30 bytes: 3
        // GiB takes three calls.
        const DWORD parte =
            static_cast<DWORD>(std::min<std::size_t>(bytes.size() - feito, 1u << 30));
        DWORD escritos = 0;
        ok = WriteFile(h, bytes.data() + feito, parte, &escritos, nullptr) != 0;
        feito += escritos;
    }
    ok = ok && FlushFileBuffers(h) != 0;
    // The handle is closed whatever happened before, and a failed close also fails the write.
    ok = CloseHandle(h) != 0 && ok;
    // Write-through: the move returns once the new name is on the disk.
    ok = ok && MoveFileExW(temp.c_str(), caminhoFs(destino).wstring().c_str(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    if (!ok) {
        DeleteFileW(temp.c_str());
        throw std::runtime_error("Erro ao gravar o arquivo \"" + destino + "\"");
    }
}

} // namespace orv
