#pragma once

#include "com_object.h"

#include <algorithm>
#include <vector>

namespace halvorin::standin {

// The handlers that the shell added for one event the stand-in raises, in the order they came.
template <typename Handler>
class Handlers {
  public:
    HRESULT add(Handler* handler, EventRegistrationToken* token) {
        if (handler == nullptr || token == nullptr) {
            return E_POINTER;
        }
        token->value = next_token();
        m_handlers.push_back({token->value, Ref<Handler>::share(handler)});
        return S_OK;
    }
    HRESULT remove(EventRegistrationToken token) {
        std::erase_if(m_handlers, [&](const auto& entry) { return entry.first == token.value; });
        return S_OK;
    }
    bool empty() const { return m_handlers.empty(); }
    // A handler may remove itself or others while the event is raised.
    template <typename Sender, typename Args>
    void raise(Sender* sender, Args* args) {
        const auto handlers = m_handlers;
        for (const auto& [token, handler] : handlers) {
            handler->lpVtbl->Invoke(handler.get(), sender, args);
        }
    }

  private:
    std::vector<std::pair<INT64, Ref<Handler>>> m_handlers;
};

} // namespace halvorin::standin
