/*
 * Closes a Windows handle when its owner goes out of scope. Ownership can be moved but not copied,
 * so a handle is not closed twice.
 */
#pragma once

#include "platform/windows/windows_headers.h"

#include <utility>

namespace halvorin {

// Owns a kernel handle; both "no handle" values of the Windows API count as empty.
class Handle {
  public:
    Handle() = default;
    explicit Handle(HANDLE handle) : m_handle(handle) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    Handle(Handle&& other) noexcept : m_handle(std::exchange(other.m_handle, nullptr)) {}
    Handle& operator=(Handle&& other) noexcept {
        // Without this check, moving a handle onto itself would empty it.
        if (this != &other) {
            reset(std::exchange(other.m_handle, nullptr));
        }
        return *this;
    }
    ~Handle() { reset(); }

    HANDLE get() const { return m_handle; }
    bool valid() const { return m_handle != nullptr && m_handle != INVALID_HANDLE_VALUE; }
    // Closes the held handle before taking the new one, so never pass the handle that is already
    // held.
    void reset(HANDLE handle = nullptr) {
        if (valid()) {
            ::CloseHandle(m_handle);
        }
        m_handle = handle;
    }

  private:
    HANDLE m_handle = nullptr;
};

} // namespace halvorin
