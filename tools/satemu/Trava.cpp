#include "Trava.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

namespace satemu {

namespace {

// A wait for the lock that the waiter may give up: the blocking flock runs in a thread of its
// own, and the lock it gets after the waiter gave up is let go at once.
struct Espera {
    std::mutex m;
    std::condition_variable cv;
    int fd = -1;
    bool terminou = false, obtida = false, desistiu = false;
};

}  // namespace

TravaDispositivo::TravaDispositivo(const std::string& pastaEstado, long esperaMs)
{
    std::error_code ec;
    std::filesystem::create_directories(pastaEstado, ec);
    fd_ = ::open((pastaEstado + "/satemu.trava").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0) return;
    // flock belongs to the open file, not to the process: the lock dies with the process that
    // holds it (a device that loses power mid-command is free again when it comes back).
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return;
    if (errno != EWOULDBLOCK || esperaMs <= 0) {
        obtida_ = errno != EWOULDBLOCK;  // a file that cannot be locked guards nothing
        ::close(fd_);
        fd_ = -1;
        return;
    }
    // A blocked flock is woken the moment the holder lets go, before the holder can take the
    // device again for its next command: two processes are served in turn, where polling would
    // let one of them keep the device for as long as it has commands to send.
    auto e = std::make_shared<Espera>();
    e->fd = fd_;
    std::thread([e] {
        int r;
        do r = ::flock(e->fd, LOCK_EX);
        while (r != 0 && errno == EINTR);
        std::lock_guard<std::mutex> g(e->m);
        e->terminou = true;
        e->obtida = r == 0;
        if (e->desistiu) ::close(e->fd);
        e->cv.notify_all();
    }).detach();
    std::unique_lock<std::mutex> g(e->m);
    if (e->cv.wait_for(g, std::chrono::milliseconds(esperaMs), [&] { return e->terminou; })) {
        if (e->obtida) return;
        ::close(fd_);
        fd_ = -1;
        return;  // the lock failed: run unguarded, as when the file cannot be made
    }
    e->desistiu = true;  // the thread closes the file when its flock returns
    fd_ = -1;
    obtida_ = false;
}

TravaDispositivo::~TravaDispositivo()
{
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace satemu
