/*
 * Decodes a manifest either from a generic nlohmann json value or straight from the downloaded
 * body bytes. The json path uses the Reader template over JsonAccess, which accepts records in
 * object or array form. The byte path feeds nlohmann's SAX events to TextReader, which keeps a
 * stack of Frames, one for each open manifest, files map, entry or archive. For every arriving
 * value, next_target uses the top frame to pick the slot it fills, and close checks a finished
 * record and moves it into its parent. Unused values are skipped by counting their nesting in
 * skip_depth_.
 */
#include "downloader/manifest/manifest.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/json_describe.h"

namespace launcher {

namespace {

using nlohmann::json;

enum class Kind { null, boolean, unsigned_int, negative_int, floating, string, array, object };

// Access to a generic JSON value: members sorted by key, repeats already merged by its parser.
struct JsonAccess {
  using Value = json;
  // Binary maps to array, and size reports it as empty; null and all other types map to null.
  static Kind kind(const json& v) {
    switch (v.type()) {
      case json::value_t::boolean: return Kind::boolean;
      case json::value_t::number_unsigned: return Kind::unsigned_int;
      case json::value_t::number_integer: return v.get<std::int64_t>() >= 0 ? Kind::unsigned_int : Kind::negative_int;
      case json::value_t::number_float: return Kind::floating;
      case json::value_t::string: return Kind::string;
      case json::value_t::array:
      case json::value_t::binary: return Kind::array;
      case json::value_t::object: return Kind::object;
      default: return Kind::null;
    }
  }
  static std::uint64_t unsigned_value(const json& v) {
    return v.is_number_unsigned() ? v.get<std::uint64_t>() : static_cast<std::uint64_t>(v.get<std::int64_t>());
  }
  static std::int64_t negative_value(const json& v) { return v.get<std::int64_t>(); }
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

// The manifest's texts write every floating point value with a fraction.
std::string describe(const json& value) { return describe_json_value(value, ExponentForm::with_fraction); }

template <class A>
struct Reader {
  using V = typename A::Value;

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
  // integer has already capped the value at the u32 maximum, so the cast keeps it exact.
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
        // missing field; a json object holds one member per key, so no duplicate check is made.
        std::array<bool, N> seen{};
        auto done = A::for_each_member(v, [&](const std::string& key, const V& value) -> Status {
          for (std::size_t i = 0; i < N; ++i) {
            if (key != fields[i]) continue;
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
      case Kind::array: {
        // Surplus elements are reported only after the first N have been read: [1,"h",0] as
        // ManifestEntry fails with "invalid length 3".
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
    // Any other kind, an array included, fails as an invalid type that expected a map.
    if (A::kind(v) != Kind::object) return invalid_type(v, "a map");
    FileMap out;
    auto done = A::for_each_member(v, [&](const std::string& path, const V& value) -> Status {
      auto e = entry(value);
      if (!e) return std::unexpected(e.error());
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

// The text reader: nlohmann's SAX events drive the records directly, so the number kind is seen as
// written, a repeated field is caught, and no generic tree of the whole document is built.
enum class Slot { manifest, files, entry, archive, u32, u64, string, ignore };

// name is used in messages, and fields and slots go by position; count is how many positions are
// in use (2 for ManifestEntry, 3 for the others), so later positions are never read.
struct RecordShape {
  std::string_view name;
  std::array<std::string_view, 3> fields;
  std::array<Slot, 3> slots;
  std::size_t count;
};

// Returns nullptr for files, scalar slots and ignore, which callers use to tell records from other
// slots.
const RecordShape* shape_of(Slot role) {
  static constexpr RecordShape manifest{
      "Manifest", {"version", "files", "archive"}, {Slot::u32, Slot::files, Slot::archive}, 3};
  static constexpr RecordShape entry{"ManifestEntry", {"size", "hash", ""}, {Slot::u64, Slot::string, Slot::ignore}, 2};
  static constexpr RecordShape archive{
      "ArchiveEntry", {"name", "size", "hash"}, {Slot::string, Slot::u64, Slot::string}, 3};
  switch (role) {
    case Slot::manifest: return &manifest;
    case Slot::entry: return &entry;
    case Slot::archive: return &archive;
    default: return nullptr;
  }
}

// One scalar as the parser reported it.
struct Scalar {
  Kind kind = Kind::null;
  bool boolean = false;
  std::uint64_t unsigned_value = 0;
  std::int64_t negative_value = 0;
  double float_value = 0;
  // Points at the parser's string, so it is valid only during the callback that built the Scalar;
  // the string slot moves out of it.
  std::string* text = nullptr;

  // Rebuilds a json value only so describe can name it in an error message.
  json value() const {
    switch (kind) {
      case Kind::boolean: return boolean;
      case Kind::unsigned_int: return unsigned_value;
      case Kind::negative_int: return negative_value;
      case Kind::floating: return float_value;
      case Kind::string: return *text;
      default: return nullptr;
    }
  }
};

std::string_view expectation(Slot slot) {
  switch (slot) {
    case Slot::u32: return "u32";
    case Slot::u64: return "u64";
    case Slot::string: return "a string";
    case Slot::files: return "a map";
    default: return "";
  }
}

class TextReader {
 public:
  // At most three frames are ever open (manifest, files, entry, or manifest, archive), because
  // skipped containers only raise skip_depth_, so the reserve means pushes never reallocate.
  TextReader() { open_.reserve(8); }

  Manifest manifest;
  std::string error;

  bool null() { return scalar(Scalar{}); }
  bool boolean(bool value) { return scalar(Scalar{.kind = Kind::boolean, .boolean = value}); }
  // A non-negative value takes the unsigned path, so range checks see one kind for all values at
  // or above zero.
  bool number_integer(std::int64_t value) {
    if (value >= 0) return number_unsigned(static_cast<std::uint64_t>(value));
    return scalar(Scalar{.kind = Kind::negative_int, .negative_value = value});
  }
  bool number_unsigned(std::uint64_t value) {
    return scalar(Scalar{.kind = Kind::unsigned_int, .unsigned_value = value});
  }
  // A fraction or an exponent makes a float, even for an integral value; so does an integer past u64.
  bool number_float(double value, const std::string&) {
    return scalar(Scalar{.kind = Kind::floating, .float_value = value});
  }
  bool string(std::string& value) { return scalar(Scalar{.kind = Kind::string, .text = &value}); }
  bool binary(json::binary_t&) { return failed("binary values are not JSON"); }
  bool start_object(std::size_t) { return open(false); }
  bool start_array(std::size_t) { return open(true); }
  // Inside a skipped value, keys are ignored. In a files frame the key is the path of the next
  // entry; in a record it selects the field that the next value fills, and an unknown key leaves
  // field at -1 so that value is skipped.
  bool key(std::string& name) {
    if (skip_depth_ > 0) return true;
    Frame& top = open_.back();
    if (top.role == Slot::files) {
      top.path = std::move(name);
      return true;
    }
    const RecordShape& shape = *shape_of(top.role);
    top.field = -1;
    for (std::size_t i = 0; i < shape.count; ++i) {
      if (shape.fields[i] != name) continue;
      // SAX sees every key, so {"version":1,"version":2,...} fails at the second version.
      if (top.seen[i]) return failed("duplicate field `" + name + "`");
      top.seen[i] = true;
      top.field = static_cast<int>(i);
    }
    return true;
  }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) { return failed(e.what()); }

 private:
  // Only the member matching role is filled: manifest for the top level and also for files, whose
  // map collects the entries, entry, or archive.
  struct Frame {
    Slot role = Slot::ignore;  // manifest, files, entry or archive
    bool is_array = false;
    int parent_field = -1;  // which field of the enclosing record this one fills
    std::size_t index = 0;  // array form: elements seen
    std::array<bool, 3> seen{};
    int field = -1;    // object form: field of the value after the last key; -1 skips it
    std::string path;  // files: path of the entry after the last key
    Manifest manifest;
    ManifestEntry entry;
    ArchiveEntry archive;
  };

  struct Target {
    Slot slot;
    int field;  // field of the enclosing record, or -1
  };

  std::vector<Frame> open_;
  std::size_t skip_depth_ = 0;

  // Keeps the first message, so a later failure cannot replace the one that stopped the parse.
  bool failed(std::string text) {
    if (error.empty()) error = std::move(text);
    return false;
  }

  // Where the next value goes, advancing the enclosing record's position.
  std::optional<Target> next_target() {
    if (skip_depth_ > 0) return Target{Slot::ignore, -1};
    if (open_.empty()) return Target{Slot::manifest, -1};
    Frame& top = open_.back();
    if (top.role == Slot::files) return Target{Slot::entry, -1};
    const RecordShape& shape = *shape_of(top.role);
    if (top.is_array) {
      // The index advances before the check: the 4th element of a 3-field record fails with
      // "invalid length 4".
      std::size_t i = top.index++;
      if (i >= shape.count) {
        failed("invalid length " + std::to_string(i + 1) + ", expected fewer elements in array");
        return std::nullopt;
      }
      return Target{shape.slots[i], static_cast<int>(i)};
    }
    // Consumes the field chosen by the last key and resets it to -1, so each key places exactly
    // one value.
    int field = std::exchange(top.field, -1);
    if (field < 0) return Target{Slot::ignore, -1};
    return Target{shape.slots[static_cast<std::size_t>(field)], field};
  }

  bool invalid_type(const std::string& found, Slot slot) {
    if (const RecordShape* shape = shape_of(slot)) {
      return failed("invalid type: " + found + ", expected struct " + std::string(shape->name));
    }
    return failed("invalid type: " + found + ", expected " + std::string(expectation(slot)));
  }

  // A negative or over-range integer is an invalid value, and any other wrong kind an invalid
  // type. A scalar where a record or files map is expected falls to the default, so a document
  // that is just 5 fails expecting struct Manifest.
  bool scalar(const Scalar& value) {
    auto target = next_target();
    if (!target) return false;
    switch (target->slot) {
      case Slot::ignore: return true;
      case Slot::u32:
      case Slot::u64: {
        const std::uint64_t max = target->slot == Slot::u32 ? std::numeric_limits<std::uint32_t>::max()
                                                            : std::numeric_limits<std::uint64_t>::max();
        if (value.kind == Kind::negative_int || (value.kind == Kind::unsigned_int && value.unsigned_value > max)) {
          return failed("invalid value: " + describe(value.value()) + ", expected " +
                        std::string(expectation(target->slot)));
        }
        if (value.kind != Kind::unsigned_int) return invalid_type(describe(value.value()), target->slot);
        store(target->field, value.unsigned_value);
        return true;
      }
      case Slot::string:
        if (value.kind != Kind::string) return invalid_type(describe(value.value()), target->slot);
        store(target->field, std::move(*value.text));
        return true;
      default: return invalid_type(describe(value.value()), target->slot);
    }
  }

  // The role alone fixes the field: a number in a manifest is its version, and in an entry or
  // archive it is its size. The version cast is exact after scalar's u32 check.
  void store(int, std::uint64_t number) {
    Frame& top = open_.back();
    if (top.role == Slot::manifest) {
      top.manifest.version = static_cast<std::uint32_t>(number);
    } else if (top.role == Slot::entry) {
      top.entry.size = number;
    } else {
      top.archive.size = number;
    }
  }

  // An entry has one string field, hash; for an archive, field 0 is name and field 2 is hash.
  void store(int field, std::string text) {
    Frame& top = open_.back();
    if (top.role == Slot::entry) {
      top.entry.hash = std::move(text);
    } else if (field == 0) {
      top.archive.name = std::move(text);
    } else {
      top.archive.hash = std::move(text);
    }
  }

  // A container goes to the slot that the next value would fill; an ignored one only raises
  // skip_depth_, and a record opens a frame in either object or array form.
  bool open(bool is_array) {
    auto target = next_target();
    if (!target) return false;
    if (target->slot == Slot::ignore) {
      ++skip_depth_;
      return true;
    }
    if (target->slot == Slot::files && is_array) return invalid_type("sequence", Slot::files);
    if (target->slot == Slot::u32 || target->slot == Slot::u64 || target->slot == Slot::string) {
      return invalid_type(describe(is_array ? json::array() : json::object()), target->slot);
    }
    Frame frame;
    frame.role = target->slot;
    frame.is_array = is_array;
    frame.parent_field = target->field;
    open_.push_back(std::move(frame));
    return true;
  }

  // A skipped container closes by count; otherwise the frame is popped, checked if it is a record,
  // and its value handed to the parent.
  bool close() {
    if (skip_depth_ > 0) {
      --skip_depth_;
      return true;
    }
    Frame done = std::move(open_.back());
    open_.pop_back();
    if (const RecordShape* shape = shape_of(done.role)) {
      // [1] as ManifestEntry gives "invalid length 1, expected struct ManifestEntry with 2
      // elements".
      if (done.is_array && done.index < shape->count) {
        return failed("invalid length " + std::to_string(done.index) + ", expected struct " + std::string(shape->name) +
                      " with " + std::to_string(shape->count) + " elements");
      }
      if (!done.is_array) {
        for (std::size_t i = 0; i < shape->count; ++i) {
          if (!done.seen[i]) return failed("missing field `" + std::string(shape->fields[i]) + "`");
        }
      }
    }
    // Only the top-level manifest frame closes with no parent left.
    if (open_.empty()) {
      manifest = std::move(done.manifest);
      return true;
    }
    Frame& parent = open_.back();
    switch (done.role) {
      case Slot::entry:
        // A repeated path keeps its last entry.
        parent.manifest.files.insert_or_assign(std::move(parent.path), std::move(done.entry));
        break;
      // The files frame collected its entries in its own manifest member; they replace the
      // parent's map.
      case Slot::files: parent.manifest.files = std::move(done.manifest.files); break;
      case Slot::archive: parent.manifest.archive = std::move(done.archive); break;
      default: break;
    }
    return true;
  }
};

}  // namespace

// The body is read where it lies, in its pieces.
Result<Manifest> deserialize_manifest(const std::deque<char>& text) {
  // nlohmann skips a byte-order mark by itself; a manifest must not start with one.
  static constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";
  // The size check keeps std::equal from reading past a body shorter than the mark.
  if (text.size() >= BYTE_ORDER_MARK.size() &&
      std::equal(BYTE_ORDER_MARK.begin(), BYTE_ORDER_MARK.end(), text.begin())) {
    return fail("expected value at line 1 column 1 (byte-order mark)");
  }
  // nlohmann also ends the input at a NUL byte; valid JSON never holds a raw one, so what follows would be
  // silently ignored.
  if (auto nul = std::find(text.begin(), text.end(), '\0'); nul != text.end()) {
    // A NUL as the third byte gives offset 2.
    return fail("unexpected NUL byte at offset " + std::to_string(std::distance(text.begin(), nul)));
  }
  TextReader reader;
  // The deque's iterators are read in place; strict mode rejects anything but whitespace after the
  // manifest.
  const bool ok = json::sax_parse(text.begin(), text.end(), &reader, json::input_format_t::json, true, false);
  if (!ok) return fail(reader.error.empty() ? "invalid JSON" : reader.error);
  return std::move(reader.manifest);
}

Result<Manifest> deserialize_manifest(const json& value) { return Reader<JsonAccess>::manifest(value); }

json serialize_manifest_entry(const ManifestEntry& entry) { return json{{"hash", entry.hash}, {"size", entry.size}}; }

}  // namespace launcher
