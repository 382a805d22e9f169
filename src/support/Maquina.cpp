/*
 * Platform-neutral parts of the machine facts: splitting a registry entry, naming a root and an
 * architecture, and formatting the operating system description.
 */
#include "support/Maquina.h"

#include "support/Texto.h"

#include <string>

namespace orv {

bool separarEntradaRegistro(std::string_view entrada, std::string& chave, std::string& nome) {
    const std::size_t pv = entrada.find(';');
    if (pv == std::string_view::npos) return false;
    chave = trim(entrada.substr(0, pv));
    nome = trim(entrada.substr(pv + 1));
    while (!chave.empty() && chave.front() == '\\')
        chave.erase(0, 1);
    while (!chave.empty() && chave.back() == '\\')
        chave.pop_back();
    return true;
}

std::string nomeRaiz(RaizRegistro raiz) {
    switch (raiz) {
    case RaizRegistro::ClassesRoot:
        return "HKEY_CLASSES_ROOT";
    case RaizRegistro::CurrentUser:
        return "HKEY_CURRENT_USER";
    case RaizRegistro::LocalMachine:
        return "HKEY_LOCAL_MACHINE";
    case RaizRegistro::Users:
        return "HKEY_USERS";
    case RaizRegistro::CurrentConfig:
        return "HKEY_CURRENT_CONFIG";
    }
    // Reached only by a value outside the enumerators, which gets an empty name.
    return {};
}

std::string arquiteturaSO(Arquitetura arquitetura) {
    switch (arquitetura) {
    case Arquitetura::Intel32:
        return "Win32NT";
    case Arquitetura::Intel64:
        return "Win64NT";
    default:
        return "UNKNOWN OS architecture";
    }
}

std::string formatarDescricaoSO(std::string_view nome, int maior, int menor, int build,
                                int servicePack, bool sistema64) {
    std::string r(nome);
    if (servicePack > 0) r += " Service Pack " + std::to_string(servicePack);
    // Example: ("Nome", 6, 1, 0, 0, true) gives "Nome (Version 6.1, Build 0, 64-bit Edition)".
    return r + " (Version " + std::to_string(maior) + "." + std::to_string(menor) + ", Build " +
           std::to_string(build) + ", " + (sistema64 ? "64-bit Edition" : "32-bit Edition") + ")";
}

} // namespace orv
