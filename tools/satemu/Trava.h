#pragma once
// One physical device serves one command at a time, whichever process sends it: two checkouts
// sharing a SAT, or the application and a technician's tool. The state folder's lock file is
// that device: a command holds it from before it reads the state until its answer is stored.

#include <string>

namespace satemu {

class TravaDispositivo {
public:
    // Waits up to `esperaMs` for the device. `obtida()` is false when another process kept it
    // busy that long; when the lock file cannot be made at all, the command runs unguarded and
    // fails on the state it cannot open, as before.
    TravaDispositivo(const std::string& pastaEstado, long esperaMs);
    ~TravaDispositivo();
    TravaDispositivo(const TravaDispositivo&) = delete;
    TravaDispositivo& operator=(const TravaDispositivo&) = delete;

    bool obtida() const { return obtida_; }

private:
    int fd_ = -1;
    bool obtida_ = true;
};

}  // namespace satemu
