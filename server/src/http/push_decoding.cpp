#include "http/push_decoding.h"

#include "core/texts.h"
#include "core/utf8.h"

#include <array>
#include <optional>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

namespace halvorin::account {

namespace {

enum class Field { Id, Name, RustdeskId, Password, AutoConnect, Tags, Other };

Field field_named(std::string_view key) {
    static constexpr std::array<std::string_view, 6> names{
        "id", "name", "rustdesk_id", "password", "auto_connect", "tags"};
    for (std::size_t index = 0; index < names.size(); ++index) {
        if (key == names[index]) {
            return static_cast<Field>(index);
        }
    }
    return Field::Other;
}

// What one member of an element held, as far as its checks need to know.
struct Slot {
    enum class Kind { Absent, Text, Null, Boolean, List, Other } kind = Kind::Absent;
    std::string text;
    bool boolean = false;
    // Of a list of texts: its texts, and where its first item that is no text stands.
    std::vector<std::string> texts;
    std::optional<std::size_t> not_text;
};

// An element's members, checked in the order the tree's reading checks them.
class ElementReader {
  public:
    // A slot's values are read only for its kind, which a member sets whole: clearing the
    // kinds is enough, and costs no slot made and destroyed for each element.
    void reset() {
        for (Slot& slot : m_slots) {
            slot.kind = Slot::Kind::Absent;
        }
        m_field = Field::Other;
    }
    void member(Field field) { m_field = field; }

    Slot* current() { return m_field == Field::Other ? nullptr : &m_slots[index(m_field)]; }
    bool at_tags() const { return m_field == Field::Tags; }

    Result<Connection> finish(std::size_t element) {
        const auto path = [element](const char* field) {
            return "connections[" + std::to_string(element) + "]." + field;
        };
        Connection connection;
        std::string* texts[] = {&connection.id, &connection.name, &connection.rustdesk_id};
        const char* names[] = {"id", "name", "rustdesk_id"};
        for (std::size_t at = 0; at < 3; ++at) {
            Slot& slot = m_slots[at];
            if (slot.kind == Slot::Kind::Absent) {
                return bad_request(texts::missing_field(path(names[at])));
            }
            if (slot.kind != Slot::Kind::Text) {
                return bad_request(texts::field_not_string(path(names[at])));
            }
            *texts[at] = std::move(slot.text);
        }
        Slot& password = m_slots[index(Field::Password)];
        if (password.kind == Slot::Kind::Absent) {
            return bad_request(texts::missing_field(path("password")));
        }
        if (password.kind == Slot::Kind::Text) {
            connection.password = std::move(password.text);
        } else if (password.kind != Slot::Kind::Null) {
            return bad_request(texts::field_not_string_or_null(path("password")));
        }
        const Slot& automatic = m_slots[index(Field::AutoConnect)];
        if (automatic.kind == Slot::Kind::Absent) {
            return bad_request(texts::missing_field(path("auto_connect")));
        }
        if (automatic.kind != Slot::Kind::Boolean) {
            return bad_request(texts::field_not_boolean(path("auto_connect")));
        }
        connection.auto_connect = automatic.boolean;
        Slot& tags = m_slots[index(Field::Tags)];
        if (tags.kind == Slot::Kind::List) {
            if (tags.not_text) {
                return bad_request(texts::field_not_string(std::string(path("tags")) + "[" +
                                                           std::to_string(*tags.not_text) + "]"));
            }
            connection.tags = std::move(tags.texts);
        } else if (tags.kind != Slot::Kind::Absent) {
            return bad_request(texts::field_not_array(path("tags")));
        }
        return connection;
    }

  private:
    static std::size_t index(Field field) { return static_cast<std::size_t>(field); }

    std::array<Slot, 6> m_slots;
    Field m_field = Field::Other;
};

// Receives the parser's events. Levels count the containers around a value: the body is at
// level 0, its members at 1, the list's elements at 2 and their members at 3.
class PushReader : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, PushReader> {
  public:
    explicit PushReader(std::size_t max_length) : m_max_length(max_length) {}

    // Consumes the reader, as it moves the list or the problem out. The order of the checks
    // decides which fault is reported: with a limit of 2, a list of 3 whose first element is wrong
    // is answered as too long.
    Result<std::vector<Connection>> result() && {
        if (!m_body_is_object) {
            return bad_request(std::string(texts::body_not_object));
        }
        if (!m_has_connections) {
            return bad_request(texts::missing_field("connections"));
        }
        if (!m_connections_is_array) {
            return bad_request(texts::field_not_array("connections"));
        }
        if (m_count > m_max_length) {
            return bad_request(texts::too_many_connections(m_max_length));
        }
        if (m_element_problem) {
            return std::move(*m_element_problem);
        }
        return std::move(m_list);
    }

    bool Null() {
        if (in_tag_list()) {
            return tag_item_not_text();
        }
        return scalar([](Slot& slot) { slot.kind = Slot::Kind::Null; });
    }
    bool Bool(bool value) {
        if (in_tag_list()) {
            return tag_item_not_text();
        }
        return scalar([value](Slot& slot) {
            slot.kind = Slot::Kind::Boolean;
            slot.boolean = value;
        });
    }
    // Numbers, the only values left.
    bool Default() { return in_tag_list() ? tag_item_not_text() : other(); }
    bool String(const char* text, rapidjson::SizeType length, bool) {
        const std::string_view value(text, length);
        // The body was UTF-8, but a \uDC00 escape with no high half before it comes through
        // the parser as a lone surrogate: refused as the rest of bad JSON is.
        if (!is_utf8(value)) {
            return false;
        }
        if (in_tag_list()) {
            m_tags->texts.emplace_back(value);
            return true;
        }
        return scalar([value](Slot& slot) {
            slot.kind = Slot::Kind::Text;
            slot.text.assign(value);
        });
    }

    bool StartObject() {
        if (in_tag_list()) {
            tag_item_not_text();
        } else if (m_depth == 0) {
            m_body_is_object = true;
        } else if (is_connections_value()) {
            m_connections_is_array = false;
        } else if (is_element()) {
            m_in_element = true;
            m_element.reset();
        } else {
            other();
        }
        ++m_depth;
        return true;
    }
    bool EndObject(rapidjson::SizeType) {
        --m_depth;
        if (m_in_element && m_depth == 2) {
            m_in_element = false;
            take_element();
        }
        return true;
    }
    bool StartArray() {
        if (is_connections_value()) {
            m_connections_is_array = true;
            m_in_connections = true;
        } else if (m_in_element && m_depth == 3 && m_element.at_tags()) {
            m_tags = m_element.current();
            *m_tags = Slot{};
            m_tags->kind = Slot::Kind::List;
        } else if (in_tag_list()) {
            tag_item_not_text();
        } else {
            other();
        }
        ++m_depth;
        return true;
    }
    bool EndArray(rapidjson::SizeType) {
        --m_depth;
        if (m_in_connections && m_depth == 1) {
            m_in_connections = false;
        }
        if (m_tags != nullptr && m_depth == 3) {
            m_tags = nullptr;
        }
        return true;
    }

    bool Key(const char* text, rapidjson::SizeType length, bool) {
        const std::string_view name(text, length);
        if (m_depth == 1) {
            m_top_member_is_connections = name == "connections";
            // Names inside objects nested deeper, at depth 4 or more, match neither branch, so an
            // "id" in there cannot replace the element's own.
            if (m_top_member_is_connections) {
                // A later "connections" replaces an earlier one.
                m_has_connections = true;
                m_connections_is_array = false;
                m_count = 0;
                m_list.clear();
                m_element_problem.reset();
            }
        } else if (m_in_element && m_depth == 3) {
            m_element.member(field_named(name));
        }
        return true;
    }

  private:
    bool is_connections_value() const { return m_depth == 1 && m_top_member_is_connections; }
    bool is_element() const { return m_in_connections && m_depth == 2; }
    // An item of an element's tags; what nests deeper in one is passed over.
    bool in_tag_list() const { return m_tags != nullptr && m_depth == 4; }

    bool tag_item_not_text() {
        if (!m_tags->not_text) {
            m_tags->not_text = m_tags->texts.size();
        }
        return true;
    }

    template <typename Fill>
    bool scalar(Fill fill) {
        // A repeated member overwrites the kind set before: "id": "a" followed by "id": 5 ends as
        // Other and is refused as not a string.
        if (m_in_element && m_depth == 3) {
            if (Slot* slot = m_element.current()) {
                fill(*slot);
            }
            return true;
        }
        return other();
    }

    // A value that is of no use where it stands.
    bool other() {
        if (m_depth == 0) {
            m_body_is_object = false;
        } else if (is_connections_value()) {
            m_connections_is_array = false;
        } else if (is_element()) {
            // The path uses m_count before it goes up, which is this element's position. Elements
            // that are not objects count towards the length too.
            element_problem(bad_request(
                texts::field_not_object("connections[" + std::to_string(m_count) + "]")));
            ++m_count;
        } else if (m_in_element && m_depth == 3) {
            if (Slot* slot = m_element.current()) {
                slot->kind = Slot::Kind::Other;
            }
        }
        return true;
    }

    void take_element() {
        const std::size_t element = m_count++;
        // Elements past the limit or after the first fault are counted but not stored. With a
        // limit of 2, the third has position 2 and raises m_count to 3, so result() can report the
        // length while the list stays at 2.
        if (m_element_problem || m_count > m_max_length) {
            return;
        }
        auto connection = m_element.finish(element);
        if (!connection) {
            element_problem(std::move(connection).problem());
            return;
        }
        m_list.push_back(std::move(connection).value());
    }

    void element_problem(Problem problem) {
        // Keeps the earliest fault, since elements arrive in order.
        if (!m_element_problem) {
            m_element_problem = std::move(problem);
        }
    }

    std::size_t m_max_length;
    std::size_t m_depth = 0;
    bool m_body_is_object = false;
    bool m_top_member_is_connections = false;
    bool m_has_connections = false;
    bool m_connections_is_array = false;
    bool m_in_connections = false;
    bool m_in_element = false;
    std::size_t m_count = 0;
    ElementReader m_element;
    // The tags of the element being read, while its list is open.
    Slot* m_tags = nullptr;
    std::vector<Connection> m_list;
    std::optional<Problem> m_element_problem;
};

} // namespace

Result<std::vector<Connection>> decode_push_body(std::string_view body, std::size_t max_length) {
    // Checked once here, much faster than the parser's own check character by character.
    if (!is_utf8(body)) {
        return bad_request(std::string(texts::malformed_json));
    }
    PushReader handler(max_length);
    rapidjson::MemoryStream stream(body.data(), body.size());
    rapidjson::Reader reader;
    // Iterative, so that deep nesting costs no stack; a NUL byte would end the stream early,
    // hence the check that all of the body was read.
    const auto parsed = reader.Parse<rapidjson::kParseIterativeFlag>(stream, handler);
    // For "{}", a NUL byte and "x", the parser stops content at position 2 while the body has 4
    // bytes, so it is refused.
    if (parsed.IsError() || stream.Tell() != body.size()) {
        return bad_request(std::string(texts::malformed_json));
    }
    return std::move(handler).result();
}

} // namespace halvorin::account
