// The updater's JSON events as the updater writes them and the station reads them: every
// field of every event comes back as written, nulls included; the reader passes over what it
// does not know; and the page docs/json-events.md names the schema's fields.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <limits>
#include <map>
#include <regex>
#include <sstream>

#include "cmdline/WorkerEvents.h"

namespace lumbra {

// GoogleTest shows an event as its line.
template <typename Event>
requires std::is_constructible_v<JsonEvent, Event>
void PrintTo(const Event& event, std::ostream* os) {
    *os << jsonText(eventJson(event));
}

namespace {

// The line the updater writes for event.
std::string written(const JsonEvent& event) {
    return jsonText(eventJson(event));
}

// What the station reads of a line of its worker.
std::optional<JsonEvent> read(const std::string& line) {
    const auto object = parseJson(line);
    return object ? readJsonEvent(*object) : std::nullopt;
}

// Which fields of a sample are null.
enum class Nulls { none, all, even, odd };

// An object with a value of each field's kind, each value a different one; nested objects
// alike.
Json sample(const std::vector<JsonFieldInfo>& fields, Nulls nulls, int& seed, Json object = Json::object());

Json sampleValue(const JsonFieldInfo& field, Nulls nulls, int& seed) {
    switch (field.kind) {
    case JsonKind::text: return "text " + std::to_string(seed) + " \xC3\xA4\"\n";
    case JsonKind::wholeNumber: return seed % 2 == 0 ? seed * 1001 : -seed;
    case JsonKind::number: return seed + 0.125;
    case JsonKind::flag: return seed % 2 == 0;
    case JsonKind::wholeNumbers: return Json::array({seed, -seed, 0});
    case JsonKind::object: return sample(field.fields, nulls, seed);
    }
    return Json();
}

bool isNull(Nulls nulls, int seed) {
    return nulls == Nulls::all || (nulls == Nulls::even && seed % 2 == 0) || (nulls == Nulls::odd && seed % 2 == 1);
}

Json sample(const std::vector<JsonFieldInfo>& fields, Nulls nulls, int& seed, Json object) {
    for (const JsonFieldInfo& field : fields) {
        ++seed;
        object[field.key] = isNull(nulls, seed) ? Json() : sampleValue(field, nulls, seed);
    }
    return object;
}

TEST(WorkerEvents, EveryFieldOfEveryEventReadsBackAsWritten) {
    const std::vector<JsonEventInfo> schema = jsonEventSchema();
    ASSERT_EQ(schema.size(), std::variant_size_v<JsonEvent>);
    for (const JsonEventInfo& event : schema) {
        for (const Nulls nulls : {Nulls::none, Nulls::all, Nulls::even, Nulls::odd}) {
            int seed = 0;
            const std::string line = jsonText(sample(event.fields, nulls, seed, {{"type", event.type}}));
            SCOPED_TRACE(line);
            const auto taken = read(line);
            ASSERT_TRUE(taken);
            // Written again, the event is the same line: no field lost, renamed or moved.
            EXPECT_EQ(written(*taken), line);
            EXPECT_EQ(read(written(*taken)), taken);
        }
    }
}

// Values at the edges of their kind: an empty text is no null, nor is an empty list or false.
TEST(WorkerEvents, EdgeValuesReadBackAsWritten) {
    constexpr int cMin = std::numeric_limits<int>::min(), cMax = std::numeric_limits<int>::max();
    const JsonEvent events[] = {
        StartEvent{.timestamp = "2026-12-15T10:23:44+01:00", .protocol = cJsonProtocolVersion, .port = ""},
        ReportLineEvent{.text = "Gr\xC3\xBC\xC3\x9F"
                                "e \xE2\x82\xAC \"quoted\"\t\\"},
        ProgressEvent{.percent = 0},
        IdentityEvent{.applicationClass = cMin, .bootloaderClass = cMax, .bootloaderVersion = ""},
        SummaryEvent{.outcome = "given up",
                     .exitStatus = 0,
                     .failureCode = -1,
                     .portError = PortErrorFields{.code = -5, .holder = PortHolderFields{.pid = 4'000'000'000}},
                     .logger = SummaryLogger{},
                     .image = SummaryImage{.cls = 0xFFFF, .date = ""},
                     .verify = VerifyCounts{.blocksRead = 0, .firstDiffering = std::vector<int32_t>{}},
                     .durationSeconds = 0.1},
        SummaryEvent{.durationSeconds = 1234.567},
        InfoEvent{.logger = InfoLogger{.running = "bootloader"}, .image = InfoImage{}},
        PortEvent{.windowName = "COM3", .mayOpen = false, .inUse = false},
    };
    for (const JsonEvent& event : events) {
        const std::string line = written(event);
        EXPECT_EQ(read(line), event) << line;
    }
}

// The station reads what it knows and passes over the rest: an unknown field or event, a
// field of another kind or a number that is no whole number in range reads as unknown.
TEST(WorkerEvents, ReaderPassesOverWhatItDoesNotKnow) {
    const struct {
        const char* line;
        std::optional<JsonEvent> event;
    } cases[] = {
        {R"({"type":"progress","percent":40,"later":{"field":[1]}})", ProgressEvent{.percent = 40}},
        {R"({"later":1,"type":"progress","percent":40.0})", ProgressEvent{.percent = 40}},
        {R"({"type":"progress","percent":"40"})", ProgressEvent{}},
        {R"({"type":"progress","percent":40.5})", ProgressEvent{}},
        {R"({"type":"progress","percent":null,"timestamp":7})", ProgressEvent{}},
        {R"({"type":"summary","restarts":2147483648,"failureCode":-2147483648})",
         SummaryEvent{.failureCode = std::numeric_limits<int>::min()}},
        {R"({"type":"summary","exitStatus":1e300,"durationSeconds":3})", SummaryEvent{.durationSeconds = 3.0}},
        {R"({"type":"summary","logger":"Lumbra","image":[1],"verify":{"firstDiffering":[1,"2"],"blocksRead":true}})",
         SummaryEvent{.verify = VerifyCounts{}}},
        {R"({"type":"summary","portError":{"holder":{"pid":4294967296,"program":null}}})",
         SummaryEvent{.portError = PortErrorFields{.holder = PortHolderFields{.pid = 4294967296}}}},
        {R"({"type":"port","mayOpen":1,"inUse":true,"holder":false})", PortEvent{.inUse = true}},
        {R"({"type":"identity","applicationClass":26151,"applicationClassName":"Lumbra"})",
         IdentityEvent{.applicationClass = 26151, .applicationClassName = "Lumbra"}},
        {R"({"type":"report"})", ReportLineEvent{}},
        {R"({"type":"station","text":"x"})", std::nullopt},
        {R"({"type":"Report","text":"x"})", std::nullopt},
        {R"({"type":7})", std::nullopt},
        {R"({"text":"x"})", std::nullopt},
        {R"([{"type":"report"}])", std::nullopt},
        {R"("report")", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(read(c.line), c.event) << c.line;
}

// The summary of --if-older has the fields of info; the station, reading it as a summary,
// gets its outcome, exit status, failure code and image.
TEST(WorkerEvents, IfOlderSummaryReadsAsASummary) {
    const InfoEvent info{.timestamp = "2026-12-15T10:23:44+01:00",
                         .port = "ttyUSB0",
                         .outcome = "already up to date",
                         .exitStatus = 0,
                         .failureCode = 30,
                         .portError = PortErrorFields{.kind = "busy", .holder = PortHolderFields{.pid = 7}},
                         .logger = InfoLogger{.running = "application", .cls = 26151, .className = "Lumbra"},
                         .image = InfoImage{.source = 3, .name = "Lumbra", .cls = 26151, .version = "1.16"},
                         .comparison = "same"};
    const std::string line = jsonText(ifOlderSummaryJson(info));
    EXPECT_EQ(line.rfind(R"({"type":"summary","timestamp":)", 0), 0u) << line;
    const auto taken = read(line);
    ASSERT_TRUE(taken && std::holds_alternative<SummaryEvent>(*taken)) << line;
    const SummaryEvent expected{.timestamp = info.timestamp,
                                .outcome = info.outcome,
                                .exitStatus = info.exitStatus,
                                .failureCode = info.failureCode,
                                .portError = info.portError,
                                .logger = SummaryLogger{},
                                .image = SummaryImage{.source = 3, .name = "Lumbra", .cls = 26151, .version = "1.16"}};
    EXPECT_EQ(std::get<SummaryEvent>(*taken), expected);
}

// The page: its table's rows "| `type` | when | fields |" and, for an event whose row says
// "see below", the paragraph "The `type` has: ...".

std::string pageText() {
    std::ifstream in(LUMBRA_SOURCE_DIR "/docs/json-events.md");
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::map<std::string, std::string> tableRows(const std::string& page) {
    static const std::regex cRow(R"(^\| `([a-z]+)` \| [^|]* \| (.*) \|$)");
    std::map<std::string, std::string> rows;
    std::istringstream lines(page);
    for (std::string line; std::getline(lines, line);)
        if (std::smatch m; std::regex_match(line, m, cRow))
            rows[m[1]] = m[2];
    return rows;
}

std::string paragraphAfter(const std::string& page, const std::string& opening) {
    const size_t start = page.find(opening);
    if (start == std::string::npos)
        return "";
    const size_t end = page.find("\n\n", start);
    const size_t from = start + opening.size();
    return page.substr(from, end == std::string::npos ? std::string::npos : end - from);
}

// A field the page names, with the fields it names for an object.
struct Documented {
    std::string key;
    std::optional<std::vector<Documented>> fields;
};

const JsonFieldInfo* schemaField(const std::vector<JsonFieldInfo>& level, const std::string& key) {
    for (const JsonFieldInfo& field : level)
        if (field.key == key)
            return &field;
    return nullptr;
}

void skipGroup(const std::string& text, size_t& pos) {
    for (int depth = 1; pos < text.size() && depth > 0; ++pos)
        depth += text[pos] == '(' ? 1 : text[pos] == ')' ? -1 : 0;
}

// "`...Name`": each code of the level has its catalogue name beside it.
void addCodeNames(std::vector<Documented>& names, const std::vector<JsonFieldInfo>& level) {
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string name = names[i].key + "Name";
        const bool listed = std::any_of(names.begin(), names.end(), [&](const Documented& d) { return d.key == name; });
        if (schemaField(level, names[i].key + "Name") && !listed)
            names.insert(names.begin() + static_cast<std::ptrdiff_t>(++i), Documented{name, {}});
    }
}

// The names in backticks up to the end of text or of the group it is in, each once. A group
// "(...)" after the name of an object (in the schema) holds its fields; after any other name
// it says what the field means and is passed over. `null` is a value.
std::vector<Documented> documentedFields(const std::string& text, size_t& pos,
                                         const std::vector<JsonFieldInfo>& level) {
    std::vector<Documented> names;
    bool codeNames = false;
    while (pos < text.size()) {
        const char c = text[pos++];
        if (c == ')')
            break;
        if (c == '(') {
            const JsonFieldInfo* field = names.empty() ? nullptr : schemaField(level, names.back().key);
            if (field && field->kind == JsonKind::object && !names.back().fields)
                names.back().fields = documentedFields(text, pos, field->fields);
            else
                skipGroup(text, pos);
        } else if (c == '`') {
            const size_t end = text.find('`', pos);
            const std::string name = text.substr(pos, end - pos);
            pos = end == std::string::npos ? text.size() : end + 1;
            const bool listed =
                std::any_of(names.begin(), names.end(), [&](const Documented& d) { return d.key == name; });
            if (name == "...Name")
                codeNames = true;
            else if (name != "null" && !listed)
                names.push_back({name, {}});
        }
    }
    if (codeNames)
        addCodeNames(names, level);
    return names;
}

// Fields as paths ("portError.holder.pid"). An object named without its fields has those the
// page gives for the same key elsewhere (info's portError: the summary's).
void addPaths(const std::vector<Documented>& names, const std::vector<JsonFieldInfo>& level,
              const std::map<std::string, std::vector<Documented>>& elsewhere, const std::string& prefix,
              std::vector<std::string>& paths) {
    for (const Documented& name : names) {
        paths.push_back(prefix + name.key);
        const JsonFieldInfo* field = schemaField(level, name.key);
        if (!field || field->kind != JsonKind::object)
            continue;
        const auto given = elsewhere.find(name.key);
        if (const auto* fields = name.fields ? &*name.fields : given != elsewhere.end() ? &given->second : nullptr)
            addPaths(*fields, field->fields, elsewhere, prefix + name.key + ".", paths);
    }
}

void addPaths(const std::vector<JsonFieldInfo>& fields, const std::string& prefix, std::vector<std::string>& paths) {
    for (const JsonFieldInfo& field : fields) {
        paths.push_back(prefix + field.key);
        addPaths(field.fields, prefix + field.key + ".", paths);
    }
}

void collectObjects(const std::vector<Documented>& names, std::map<std::string, std::vector<Documented>>& objects) {
    for (const Documented& name : names)
        if (name.fields) {
            objects.emplace(name.key, *name.fields);
            collectObjects(*name.fields, objects);
        }
}

std::string lines(const std::vector<std::string>& paths) {
    std::string text;
    for (const std::string& path : paths)
        text += path + "\n";
    return text;
}

TEST(WorkerEventsPage, NamesTheFieldsOfEveryEvent) {
    const std::string page = pageText();
    const std::map<std::string, std::string> rows = tableRows(page);
    const std::vector<JsonEventInfo> schema = jsonEventSchema();

    std::vector<std::string> types, documentedTypes;
    std::map<std::string, std::vector<Documented>> documented;
    std::map<std::string, std::vector<Documented>> objects;
    for (const auto& [type, fields] : rows)
        documentedTypes.push_back(type);
    for (const JsonEventInfo& event : schema) {
        types.push_back(event.type);
        const auto row = rows.find(event.type);
        std::string text = row != rows.end() ? row->second : "";
        if (text == "see below")
            text = paragraphAfter(page, "The `" + event.type + "` has:");
        size_t pos = 0;
        documented[event.type] = documentedFields(text, pos, event.fields);
        collectObjects(documented[event.type], objects);
    }
    std::sort(types.begin(), types.end());
    EXPECT_EQ(documentedTypes, types);

    for (const JsonEventInfo& event : schema) {
        SCOPED_TRACE(event.type);
        std::vector<std::string> onPage, inSchema;
        addPaths(documented[event.type], event.fields, objects, "", onPage);
        addPaths(event.fields, "", inSchema);
        EXPECT_EQ(lines(onPage), lines(inSchema)); // one path a line: a failure shows the lines that differ
    }
}

} // namespace

} // namespace lumbra
