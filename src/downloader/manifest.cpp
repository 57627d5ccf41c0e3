/*
 * Turns manifest JSON text, or an already parsed nlohmann value, into Manifest, ManifestEntry,
 * ArchiveEntry or FileMap values, with error messages that name the offending value and the
 * expected type. Text first goes through parse_text, where TreeBuilder receives nlohmann's SAX
 * events and builds a Node tree; generic values skip that step. A single Reader template then
 * walks either form through an access policy, NodeAccess for Node trees or JsonAccess for json
 * values, that exposes kinds, scalars, elements and members the same way. Only the Node path can
 * reject a field written twice.
 */
#include "downloader/manifest.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace launcher {

namespace {

using nlohmann::json;

// Every non-negative integer is unsigned_int, whichever nlohmann event or type carried it, so only
// values below zero are negative_int.
enum class Kind { null, boolean, unsigned_int, negative_int, floating, string, array, object };

// A parsed text document that keeps what a generic JSON value loses: object members in written order with
// repeated keys, and the number kind as written.
struct Node {
  // Only the payload matching kind is meaningful: the scalar fields for scalars, text for strings,
  // elements for arrays and members for objects.
  Kind kind = Kind::null;
  bool boolean = false;
  std::uint64_t unsigned_value = 0;
  std::int64_t negative_value = 0;
  double float_value = 0;
  std::string text;
  std::vector<Node> elements;
  std::vector<std::pair<std::string, Node>> members;
};

// Deeper documents are refused; the manifest needs four levels, and a bound keeps the tree's
// recursive destruction safe.
constexpr std::size_t MAX_DEPTH = 128;

// Builds a Node tree from nlohmann's SAX events.
class TreeBuilder {
 public:
  // root holds the document once parsing succeeds; error holds the message of the callback that
  // returned false, and parse_text substitutes a generic text when it is empty.
  Node root;
  std::string error;

  bool null() { return add(Node{}) != nullptr; }
  bool boolean(bool value) {
    Node n;
    n.kind = Kind::boolean;
    n.boolean = value;
    return add(std::move(n)) != nullptr;
  }
  // Non-negative values become unsigned_int, so 5 reaches the reader as the same kind as it would
  // through number_unsigned.
  bool number_integer(std::int64_t value) {
    Node n;
    if (value >= 0) {
      n.kind = Kind::unsigned_int;
      n.unsigned_value = static_cast<std::uint64_t>(value);
    } else {
      n.kind = Kind::negative_int;
      n.negative_value = value;
    }
    return add(std::move(n)) != nullptr;
  }
  bool number_unsigned(std::uint64_t value) {
    Node n;
    n.kind = Kind::unsigned_int;
    n.unsigned_value = value;
    return add(std::move(n)) != nullptr;
  }
  // The raw number text is dropped and only the double is kept, so 1.0 and 1 differ only in kind.
  bool number_float(double value, const std::string&) {
    Node n;
    n.kind = Kind::floating;
    n.float_value = value;
    return add(std::move(n)) != nullptr;
  }
  bool string(std::string& value) {
    Node n;
    n.kind = Kind::string;
    n.text = std::move(value);
    return add(std::move(n)) != nullptr;
  }
  bool binary(json::binary_t&) {
    error = "binary values are not JSON";
    return false;
  }
  bool start_object(std::size_t) { return open(Kind::object); }
  // The key waits here until add pairs it with the member's value and moves it out.
  bool key(std::string& value) {
    pending_key_ = std::move(value);
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(Kind::array); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    error = e.what();
    return false;
  }

 private:
  std::vector<Node*> open_;
  std::string pending_key_;

  // Places a node as the root when no container is open, otherwise appends it to the innermost
  // open container, and returns its address so open can record it.
  Node* add(Node n) {
    if (open_.empty()) {
      root = std::move(n);
      return &root;
    }
    Node* parent = open_.back();
    if (parent->kind == Kind::array) {
      parent->elements.push_back(std::move(n));
      return &parent->elements.back();
    }
    // A parent that is not an array is an object that has just received this member's key through
    // key.
    parent->members.emplace_back(std::move(pending_key_), std::move(n));
    return &parent->members.back().second;
  }
  // Each open container takes one slot in open_, so with 128 already open the 129th nested
  // container stops the parse.
  bool open(Kind kind) {
    if (open_.size() >= MAX_DEPTH) {
      error = "recursion limit exceeded";
      return false;
    }
    Node n;
    n.kind = kind;
    // Only the innermost open container grows, so pointers to the open ones stay valid.
    open_.push_back(add(std::move(n)));
    return true;
  }
  // nlohmann sends an end only for a container whose start succeeded, so open_ is not empty here;
  // the node already sits in its parent.
  bool close() {
    open_.pop_back();
    return true;
  }
};

// Checks the raw bytes, then builds the tree; the result is the root node or the first error
// message.
Result<Node> parse_text(std::string_view text) {
  // nlohmann skips a byte-order mark by itself; a manifest must not start with one.
  if (text.starts_with("\xEF\xBB\xBF")) return fail("expected value at line 1 column 1 (byte-order mark)");
  // nlohmann ends the input at a NUL byte; valid JSON never holds a raw one, so what follows would be
  // silently ignored.
  if (auto nul = text.find('\0'); nul != std::string_view::npos) {
    return fail("unexpected NUL byte at offset " + std::to_string(nul));
  }
  TreeBuilder builder;
  // With strict set, anything but whitespace after the top-level value is an error; the last
  // argument keeps comments disallowed.
  const bool ok = json::sax_parse(text.begin(), text.end(), &builder, json::input_format_t::json, true, false);
  if (!ok) return fail(builder.error.empty() ? "invalid JSON" : builder.error);
  return std::move(builder.root);
}

// Access to the two value kinds the readers walk: text trees (members in written order, repeats kept)
// and generic JSON values (members sorted by key, repeats already merged).
struct NodeAccess {
  using Value = Node;
  // Node members arrive in written order with repeats, so record can report a duplicate field; a
  // json object already holds one member per key, so JsonAccess sets this false.
  static constexpr bool reports_duplicates = true;
  static Kind kind(const Node& n) { return n.kind; }
  static bool boolean(const Node& n) { return n.boolean; }
  static std::uint64_t unsigned_value(const Node& n) { return n.unsigned_value; }
  static std::int64_t negative_value(const Node& n) { return n.negative_value; }
  static double float_value(const Node& n) { return n.float_value; }
  static const std::string& string(const Node& n) { return n.text; }
  static std::size_t size(const Node& n) { return n.elements.size(); }
  static const Node& element(const Node& n, std::size_t i) { return n.elements[i]; }
  template <class F>
  static Status for_each_member(const Node& n, F&& f) {
    for (const auto& [key, value] : n.members) {
      if (auto done = f(key, value); !done) return done;
    }
    return {};
  }
};

struct JsonAccess {
  using Value = json;
  static constexpr bool reports_duplicates = false;
  // Uses the same kind mapping as TreeBuilder; binary counts as array, and since size gives it no
  // elements, a record read from it fails with length 0.
  static Kind kind(const json& v) {
    switch (v.type()) {
      case json::value_t::boolean: return Kind::boolean;
      case json::value_t::number_unsigned: return Kind::unsigned_int;
      case json::value_t::number_integer:
        return v.get<std::int64_t>() >= 0 ? Kind::unsigned_int : Kind::negative_int;
      case json::value_t::number_float: return Kind::floating;
      case json::value_t::string: return Kind::string;
      case json::value_t::array:
      case json::value_t::binary: return Kind::array;
      case json::value_t::object: return Kind::object;
      default: return Kind::null;
    }
  }
  static bool boolean(const json& v) { return v.get<bool>(); }
  // A non-negative number_integer, which kind reports as unsigned_int, is read through the signed
  // getter and converted.
  static std::uint64_t unsigned_value(const json& v) {
    return v.is_number_unsigned() ? v.get<std::uint64_t>() : static_cast<std::uint64_t>(v.get<std::int64_t>());
  }
  static std::int64_t negative_value(const json& v) { return v.get<std::int64_t>(); }
  static double float_value(const json& v) { return v.get<double>(); }
  static const std::string& string(const json& v) { return v.get_ref<const std::string&>(); }
  static std::size_t size(const json& v) { return v.is_array() ? v.size() : 0; }
  static const json& element(const json& v, std::size_t i) { return v[i]; }
  template <class F>
  static Status for_each_member(const json& v, F&& f) {
    for (const auto& [key, value] : v.items()) {
      if (auto done = f(key, value); !done) return done;
    }
    return {};
  }
};

// Shortest round-trip digits from to_chars for error messages, with NaN and the infinities spelled
// out by hand.
std::string float_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  char buffer[64];
  auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  std::string text(buffer, end);
  // Always show that it is a floating point number, also for integral values.
  if (text.find('.') == std::string::npos) {
    // Inserts ".0" before any exponent: 1.0 prints as "1" and becomes "1.0", and 1e20 prints as
    // "1e+20" and becomes "1.0e+20".
    auto exponent = text.find('e');
    text.insert(exponent == std::string::npos ? text.size() : exponent, ".0");
  }
  return text;
}

std::string debug_quoted(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char code[16];
          std::snprintf(code, sizeof code, "\\u{%x}", static_cast<unsigned>(c));
          out += code;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

// Every reader returns its value or the first error it meets, and stops there.
template <class A>
struct Reader {
  using V = typename A::Value;

  static std::string describe(const V& v) {
    switch (A::kind(v)) {
      case Kind::null: return "null";
      case Kind::boolean: return A::boolean(v) ? "boolean `true`" : "boolean `false`";
      case Kind::unsigned_int: return "integer `" + std::to_string(A::unsigned_value(v)) + "`";
      case Kind::negative_int: return "integer `" + std::to_string(A::negative_value(v)) + "`";
      case Kind::floating: return "floating point `" + float_text(A::float_value(v)) + "`";
      case Kind::string: return "string " + debug_quoted(A::string(v));
      case Kind::array: return "sequence";
      case Kind::object: return "map";
    }
    return "null";
  }

  static std::unexpected<std::string> invalid_type(const V& v, std::string_view expected) {
    return fail("invalid type: " + describe(v) + ", expected " + std::string(expected));
  }

  // Example: 4294967296 read as u32 gives "invalid value: integer `4294967296`, expected u32"; a
  // negative integer is also an invalid value, while a float, string or container is an invalid
  // type.
  static Result<std::uint64_t> integer(const V& v, std::uint64_t max, std::string_view expected) {
    switch (A::kind(v)) {
      case Kind::unsigned_int:
        if (A::unsigned_value(v) > max) {
          return fail("invalid value: integer `" + std::to_string(A::unsigned_value(v)) + "`, expected " +
                      std::string(expected));
        }
        return A::unsigned_value(v);
      case Kind::negative_int:
        return fail("invalid value: integer `" + std::to_string(A::negative_value(v)) + "`, expected " +
                    std::string(expected));
      default: return invalid_type(v, expected);
    }
  }
  static Result<std::uint64_t> u64(const V& v) { return integer(v, std::numeric_limits<std::uint64_t>::max(), "u64"); }
  // The narrowing cast keeps the value exact because integer has already refused anything above
  // the u32 maximum.
  static Result<std::uint32_t> u32(const V& v) {
    auto n = integer(v, std::numeric_limits<std::uint32_t>::max(), "u32");
    if (!n) return std::unexpected(n.error());
    return static_cast<std::uint32_t>(*n);
  }
  static Result<std::string> text(const V& v) {
    if (A::kind(v) != Kind::string) return invalid_type(v, "a string");
    return A::string(v);
  }

  // A record in object form (all fields, other keys skipped) or array form (exactly the fields, in order).
  template <std::size_t N, class ReadField>
  static Status record(const V& v, std::string_view name, const std::array<std::string_view, N>& fields,
                       ReadField&& read_field) {
    switch (A::kind(v)) {
      case Kind::object: {
        // Fields are read in the order the object lists them, so a bad value is reported before a
        // missing field; keys that match no field are skipped.
        std::array<bool, N> seen{};
        auto done = A::for_each_member(v, [&](const std::string& key, const V& value) -> Status {
          for (std::size_t i = 0; i < N; ++i) {
            if (key != fields[i]) continue;
            // Only reachable with NodeAccess; {"size":1,"size":2,...} fails at the second size.
            if (A::reports_duplicates && seen[i]) return fail("duplicate field `" + key + "`");
            seen[i] = true;
            return read_field(i, value);
          }
          return {};
        });
        if (!done) return done;
        for (std::size_t i = 0; i < N; ++i) {
          if (!seen[i]) return fail("missing field `" + std::string(fields[i]) + "`");
        }
        return {};
      }
      // Element i fills field i, and surplus is checked only after all N are read: [1,"h",0] as
      // ManifestEntry reads both fields and then fails with "invalid length 3".
      case Kind::array: {
        const std::size_t length = A::size(v);
        for (std::size_t i = 0; i < N; ++i) {
          if (i >= length) {
            return fail("invalid length " + std::to_string(length) + ", expected struct " + std::string(name) +
                        " with " + std::to_string(N) + " elements");
          }
          if (auto done = read_field(i, A::element(v, i)); !done) return done;
        }
        if (length > N) return fail("invalid length " + std::to_string(length) + ", expected fewer elements in array");
        return {};
      }
      default: return invalid_type(v, "struct " + std::string(name));
    }
  }

  // Turns a Result into a Status so the read_field lambdas can return it directly.
  template <class T>
  static Status assign(T& target, Result<T> value) {
    if (!value) return std::unexpected(value.error());
    target = std::move(*value);
    return {};
  }

  static Result<ManifestEntry> entry(const V& v) {
    ManifestEntry out;
    static constexpr std::array<std::string_view, 2> fields{"size", "hash"};
    auto done = record(v, "ManifestEntry", fields, [&](std::size_t i, const V& value) -> Status {
      return i == 0 ? assign(out.size, u64(value)) : assign(out.hash, text(value));
    });
    if (!done) return std::unexpected(done.error());
    return out;
  }

  static Result<ArchiveEntry> archive(const V& v) {
    ArchiveEntry out;
    static constexpr std::array<std::string_view, 3> fields{"name", "size", "hash"};
    auto done = record(v, "ArchiveEntry", fields, [&](std::size_t i, const V& value) -> Status {
      switch (i) {
        case 0: return assign(out.name, text(value));
        case 1: return assign(out.size, u64(value));
        default: return assign(out.hash, text(value));
      }
    });
    if (!done) return std::unexpected(done.error());
    return out;
  }

  // A repeated path keeps its last entry.
  static Result<FileMap> files(const V& v) {
    if (A::kind(v) != Kind::object) return invalid_type(v, "a map");
    FileMap out;
    auto done = A::for_each_member(v, [&](const std::string& path, const V& value) -> Status {
      auto e = entry(value);
      if (!e) return std::unexpected(e.error());
      // With NodeAccess, repeated paths arrive in written order, so the later entry replaces the
      // earlier one.
      out.insert_or_assign(path, std::move(*e));
      return {};
    });
    if (!done) return std::unexpected(done.error());
    return out;
  }

  static Result<Manifest> manifest(const V& v) {
    Manifest out;
    static constexpr std::array<std::string_view, 3> fields{"version", "files", "archive"};
    auto done = record(v, "Manifest", fields, [&](std::size_t i, const V& value) -> Status {
      switch (i) {
        case 0: return assign(out.version, u32(value));
        case 1: return assign(out.files, files(value));
        default: return assign(out.archive, archive(value));
      }
    });
    if (!done) return std::unexpected(done.error());
    return out;
  }
};

// A parse error is passed on unchanged; otherwise one Reader function runs over the root node.
template <class T, class Read>
Result<T> read_text(std::string_view text, Read&& read) {
  auto tree = parse_text(text);
  if (!tree) return std::unexpected(tree.error());
  return read(*tree);
}

}  // namespace

// The text overloads read through Node trees and so reject repeated fields; the json overloads
// below read through JsonAccess.
Result<Manifest> deserialize_manifest(std::string_view text) {
  return read_text<Manifest>(text, &Reader<NodeAccess>::manifest);
}
Result<ManifestEntry> deserialize_manifest_entry(std::string_view text) {
  return read_text<ManifestEntry>(text, &Reader<NodeAccess>::entry);
}
Result<ArchiveEntry> deserialize_archive_entry(std::string_view text) {
  return read_text<ArchiveEntry>(text, &Reader<NodeAccess>::archive);
}
Result<FileMap> deserialize_files_map(std::string_view text) {
  return read_text<FileMap>(text, &Reader<NodeAccess>::files);
}

Result<Manifest> deserialize_manifest(const json& value) { return Reader<JsonAccess>::manifest(value); }
Result<ManifestEntry> deserialize_manifest_entry(const json& value) { return Reader<JsonAccess>::entry(value); }
Result<ArchiveEntry> deserialize_archive_entry(const json& value) { return Reader<JsonAccess>::archive(value); }
Result<FileMap> deserialize_files_map(const json& value) { return Reader<JsonAccess>::files(value); }

// Writes the entry in object form, which the readers accept back.
json serialize_manifest_entry(const ManifestEntry& entry) {
  return json{{"hash", entry.hash}, {"size", entry.size}};
}

}  // namespace launcher
