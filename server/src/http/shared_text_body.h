/*
 * Lets Beast send a reply straight from a shared string: the writer hands out the whole text as
 * one buffer, and a null pointer counts as an empty body.
 */
#pragma once

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/optional.hpp>
#include <cstdint>
#include <memory>
#include <string>

namespace halvorin::account {

// A reply body that several replies may share, written without a copy.
struct SharedTextBody {
    using value_type = std::shared_ptr<const std::string>;

    static std::uint64_t size(const value_type& body) { return body ? body->size() : 0; }

    class writer {
      public:
        using const_buffers_type = boost::asio::const_buffer;

        template <bool isRequest, class Fields>
        writer(const boost::beast::http::header<isRequest, Fields>&, const value_type& body)
            : m_body(body) {}

        void init(boost::beast::error_code& error) { error = {}; }

        boost::optional<std::pair<const_buffers_type, bool>> get(boost::beast::error_code& error) {
            error = {};
            if (!m_body || m_body->empty()) {
                return boost::none;
            }
            // The false says that no further buffer follows. The buffer only points into the
            // string, which must outlive the write.
            return std::make_pair(const_buffers_type(m_body->data(), m_body->size()), false);
        }

      private:
        // Refers to the message's own pointer, so the message must stay alive until the write
        // ends.
        const value_type& m_body;
    };
};

} // namespace halvorin::account
