#include "support/Arquivos.h"

#include <windows.h>

#include <vector>

namespace orv {

std::string caminhoExecutavel() {
    std::vector<wchar_t> buf(MAX_PATH);
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0) return {};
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

} // namespace orv
