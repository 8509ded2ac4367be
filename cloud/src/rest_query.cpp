/*
 * Turns the table client's query string into a ParsedQuery and builds parameterised SQL from it.
 * parseQuery checks every column, alias and relation against the TableDef, and filter text and
 * body JSON are converted into typed values. The build functions then emit SELECT, INSERT, UPDATE,
 * DELETE and embed statements, each with the table's owner predicate for the caller. Their
 * placeholders are numbered in the order values are pushed into params. shapeRow turns fetched
 * rows back into JSON, restoring booleans, parsed JSON and masked values.
 */
#include "rest_query.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <set>

namespace pagora::cloud {
namespace {

// Accepts a name of 1 to 63 characters: a letter or underscore, then letters, digits or
// underscores. So order_2 passes, while 2x and a-b do not.
bool isIdent(const std::string& s) {
  if (s.empty() || s.size() > 63) return false;
  if (!(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_')) return false;
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}

std::string trim(const std::string& s) {
  // Only spaces and tabs are stripped, and an all-blank string gives the empty string.
  size_t a = s.find_first_not_of(" \t"), b = s.find_last_not_of(" \t");
  return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

std::string quote(const std::string& ident) {
  // No escaping is done, so callers pass only names taken from the table definitions or checked by
  // isIdent.
  return "\"" + ident + "\"";
}

std::string shorten(const std::string& s) {
  // Caps echoed input at 64 characters plus an ellipsis in error messages.
  return s.size() > 64 ? s.substr(0, 64) + "..." : s;
}

[[noreturn]] void unknownColumn(const TableDef& t, const std::string& c) {
  throw RestError(400, "42703", "column " + t.name + "." + shorten(c) + " does not exist");
}

const ColumnDef& requireColumn(const TableDef& t, const std::string& c) {
  // A column that is not readable is reported exactly like one that does not exist.
  const ColumnDef* col = isIdent(c) ? t.column(c) : nullptr;
  if (!col || !col->readable) unknownColumn(t, c);
  return *col;
}

// Splits on commas outside parentheses and double quotes; `balanced` is false on stray brackets.
std::vector<std::string> splitTop(const std::string& s, bool& balanced) {
  // Quotes are kept in the output, and a backslash inside them copies the next character:
  // a,b(c,d),"e,f" gives a, b(c,d) and "e,f".
  std::vector<std::string> out;
  std::string cur;
  int depth = 0;
  bool inQuote = false;
  balanced = true;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (inQuote) {
      cur += c;
      if (c == '\\' && i + 1 < s.size())
        cur += s[++i];
      else if (c == '"')
        inQuote = false;
      continue;
    }
    if (c == '"') inQuote = true;
    if (c == '(') ++depth;
    // Caught here because a later bracket could bring the final depth back to zero, as in )(.
    if (c == ')' && --depth < 0) balanced = false;
    if (c == ',' && depth == 0) {
      out.push_back(cur);
      cur.clear();
      continue;
    }
    cur += c;
  }
  if (depth != 0 || inQuote) balanced = false;
  out.push_back(cur);
  return out;
}

std::vector<OrderItem> parseOrderList(const TableDef& t, const std::string& text) {
  // Each item is a column, then an optional asc or desc right after it, then nullsfirst or
  // nullslast. For example, name.desc.nullslast sorts descending with nulls last. An empty or
  // unbalanced text fails on its first item.
  std::vector<OrderItem> out;
  bool balanced = true;
  for (const auto& raw : splitTop(text, balanced)) {
    std::string part = trim(raw);
    std::vector<std::string> bits;
    size_t start = 0;
    while (true) {
      size_t dot = part.find('.', start);
      bits.push_back(part.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
      if (dot == std::string::npos) break;
      start = dot + 1;
    }
    if (!balanced || bits.empty() || bits.size() > 3 || !isIdent(bits[0]))
      throw RestError(400, "PGRST100", "failed to parse order (" + shorten(text) + ")");
    OrderItem item;
    item.column = requireColumn(t, bits[0]).name;
    for (size_t i = 1; i < bits.size(); ++i) {
      const auto& b = bits[i];
      if (b == "asc" && i == 1)
        item.desc = false;
      else if (b == "desc" && i == 1)
        item.desc = true;
      else if (b == "nullsfirst")
        item.nullsFirst = true;
      else if (b == "nullslast")
        item.nullsFirst = false;
      else
        throw RestError(400, "PGRST100", "failed to parse order (" + shorten(text) + ")");
    }
    out.push_back(item);
  }
  return out;
}

std::string orderSql(const std::vector<OrderItem>& order) {
  std::string s;
  for (const auto& o : order) {
    s += s.empty() ? " ORDER BY " : ", ";
    // Spell out PostgreSQL's null placement so both engines sort alike.
    bool nullsFirst = o.nullsFirst.value_or(o.desc);
    // created_at.desc with no null option gives "created_at" DESC NULLS FIRST: nulls default to
    // first when descending and to last when ascending.
    s += quote(o.column) + (o.desc ? " DESC" : " ASC") + (nullsFirst ? " NULLS FIRST" : " NULLS LAST");
  }
  return s;
}

int64_t parseCount(const std::string& text, const char* what) {
  // The whole text must be a non-negative decimal; 10x, -1, +5 and an empty string are refused.
  int64_t v = -1;
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || p != text.data() + text.size() || v < 0)
    throw RestError(400, "PGRST100", std::string("failed to parse ") + what + " (" + shorten(text) + ")");
  return v;
}

// Values of in.(a,b,"c, d"); quoted items may escape with a backslash.
std::vector<std::string> parseInList(const std::string& text) {
  // Unquoted items are trimmed, and quoted ones are kept exactly, including spaces after the
  // closing quote. For example, (x,"y, z",w) gives x, y, z as one value, and w. An empty () gives
  // no values, and (a,) gives a and an empty item.
  if (text.size() < 2 || text.front() != '(' || text.back() != ')')
    throw RestError(400, "PGRST100", "failed to parse filter (in." + shorten(text) + ")");
  std::string inner = text.substr(1, text.size() - 2);
  std::vector<std::string> out;
  std::string cur;
  bool quoted = false, wasQuoted = false;
  auto push = [&] {
    out.push_back(wasQuoted ? cur : trim(cur));
    cur.clear();
    wasQuoted = false;
  };
  for (size_t i = 0; i < inner.size(); ++i) {
    char c = inner[i];
    if (quoted) {
      if (c == '\\' && i + 1 < inner.size())
        cur += inner[++i];
      else if (c == '"')
        quoted = false;
      else
        cur += c;
      continue;
    }
    // A quote opens a quoted value only when nothing but blanks comes before it in the item.
    if (c == '"' && trim(cur).empty()) {
      quoted = wasQuoted = true;
      cur.clear();
      continue;
    }
    if (c == ',') {
      push();
      continue;
    }
    // A quote inside an unquoted value is an ordinary character; brackets never are.
    if (c == '(' || c == ')' || (wasQuoted && c != ' '))
      throw RestError(400, "PGRST100", "failed to parse filter (in." + shorten(text) + ")");
    cur += c;
  }
  if (quoted) throw RestError(400, "PGRST100", "failed to parse filter (in." + shorten(text) + ")");
  if (!inner.empty()) push();
  // More than kMaxInList values are refused, the same count embed uses as its chunk size.
  if (out.size() > kMaxInList) throw RestError(400, "PGRST100", "too many values in an in() filter");
  return out;
}

Filter parseFilter(const TableDef& t, const std::string& column, const std::string& text) {
  // The text has the form [not.]op.value and is split at the first dot after any not. prefix, so
  // eq.a.b compares with a.b.
  Filter f;
  f.column = requireColumn(t, column).name;
  const ColumnDef& col = *t.column(f.column);
  std::string rest = text;
  if (rest.rfind("not.", 0) == 0) {
    f.negate = true;
    rest = rest.substr(4);
  }
  size_t dot = rest.find('.');
  if (dot == std::string::npos)
    throw RestError(400, "PGRST100", "failed to parse filter (" + shorten(text) + ")");
  f.op = rest.substr(0, dot);
  std::string value = rest.substr(dot + 1);
  // A secret column can be asked whether it is set, never compared with a guess.
  if (!col.mask.empty() && f.op != "is")
    throw RestError(400, "PGRST100", "failed to parse filter (" + shorten(text) + ")");
  static const std::set<std::string> comparisons = {"eq", "neq", "gt", "gte", "lt", "lte"};
  // Comparison values are converted to the column's type. is accepts only null, true or false and
  // keeps the word itself, which filterSql reads back.
  if (comparisons.count(f.op)) {
    f.values.push_back(filterValue(t, col, value));
  } else if (f.op == "is") {
    if (value != "null" && value != "true" && value != "false")
      throw RestError(400, "PGRST100", "failed to parse filter (" + shorten(text) + ")");
    f.values.push_back(value);
  } else if (f.op == "in") {
    for (const auto& v : parseInList(value)) f.values.push_back(filterValue(t, col, v));
  } else {
    throw RestError(400, "PGRST100", "failed to parse filter (" + shorten(text) + ")");
  }
  return f;
}

std::string filterSql(const Filter& f, Params& params) {
  // Placeholders are numbered by the params count, so the text and params must grow in the same
  // order. With the owner value as $1, a first eq filter becomes $2.
  auto ph = [&](const Value& v) {
    params.push_back(v);
    return "$" + std::to_string(params.size());
  };
  std::string c = quote(f.column), s;
  if (f.op == "is") {
    const auto& v = std::get<std::string>(f.values[0]);
    s = c + (v == "null" ? " IS NULL" : v == "true" ? " IS TRUE" : " IS FALSE");
  } else if (f.op == "in") {
    if (f.values.empty()) {
      // An empty in() list matches no rows.
      s = "1 = 0";
    } else {
      s = c + " IN (";
      for (size_t i = 0; i < f.values.size(); ++i) s += (i ? ", " : "") + ph(f.values[i]);
      s += ")";
    }
  } else {
    static const std::map<std::string, std::string> ops = {{"eq", "="},   {"neq", "<>"}, {"gt", ">"},
                                                           {"gte", ">="}, {"lt", "<"},   {"lte", "<="}};
    s = c + " " + ops.at(f.op) + " " + ph(f.values[0]);
  }
  return f.negate ? "NOT (" + s + ")" : s;
}

std::string ownerSql(const TableDef& t, const std::string& uid, Params& params) {
  // Every {uid} in the predicate is replaced with the same placeholder for the caller: owner_id =
  // {uid} with empty params gives (owner_id = $1).
  params.push_back(uid);
  std::string p = t.ownerPredicate;
  std::string ph = "$" + std::to_string(params.size());
  for (size_t pos; (pos = p.find("{uid}")) != std::string::npos;) p.replace(pos, 5, ph);
  return "(" + p + ")";
}

std::string whereSql(const TableDef& t, const ParsedQuery& q, const std::string& uid, Params& params) {
  // The owner predicate always comes first, so even a query with no filters sees only the caller's
  // rows.
  std::string s = " WHERE " + ownerSql(t, uid, params);
  for (const auto& f : q.filters) s += " AND " + filterSql(f, params);
  return s;
}

std::string columnList(const std::vector<std::string>& cols) {
  std::string s;
  for (const auto& c : cols) s += (s.empty() ? "" : ", ") + quote(c);
  return s;
}

std::string returningSql(const std::vector<std::string>& cols) {
  return cols.empty() ? std::string() : " RETURNING " + columnList(cols);
}

nlohmann::json typed(const ColumnDef& col, const nlohmann::json& v) {
  // Null stays null for every column, so a masked column still shows whether it is set, while any
  // other value is replaced by the mask. Booleans stored as numbers come back as true or false.
  // JSON stored as text is parsed, and left as a string if it does not parse.
  if (v.is_null()) return v;
  if (!col.mask.empty()) return col.mask;
  if (col.type == ColType::Bool && v.is_number()) return v.get<int64_t>() != 0;
  if (col.type == ColType::Json && v.is_string()) {
    auto parsed = nlohmann::json::parse(v.get<std::string>(), nullptr, false);
    return parsed.is_discarded() ? v : parsed;
  }
  return v;
}

}  // namespace

std::vector<SelectItem> parseSelect(const TableDef& t, const std::string& text) {
  // Items are *, column, alias:column, relation(inner) and alias:relation(inner); a colon counts
  // as an alias only before the first bracket. For id,owner:profiles(name) this yields id and an
  // embed under owner holding name.
  std::vector<SelectItem> out;
  bool balanced = true;
  auto parts = splitTop(text, balanced);
  if (!balanced) throw RestError(400, "PGRST100", "failed to parse select parameter (" + shorten(text) + ")");
  for (const auto& raw : parts) {
    std::string part = trim(raw);
    if (part == "*") {
      for (const auto& c : t.columns)
        if (c.readable) out.push_back({c.name, c.name, nullptr, {}});
      continue;
    }
    std::string alias;
    size_t colon = part.find(':');
    size_t paren = part.find('(');
    if (colon != std::string::npos && (paren == std::string::npos || colon < paren)) {
      alias = trim(part.substr(0, colon));
      part = trim(part.substr(colon + 1));
      paren = part.find('(');
      if (!isIdent(alias))
        throw RestError(400, "PGRST100", "failed to parse select parameter (" + shorten(text) + ")");
    }
    if (paren != std::string::npos) {
      std::string name = trim(part.substr(0, paren));
      if (part.back() != ')' || !isIdent(name))
        throw RestError(400, "PGRST100", "failed to parse select parameter (" + shorten(text) + ")");
      const RelationDef* rel = t.relation(name);
      const TableDef* target = rel ? findTable(rel->target) : nullptr;
      if (!rel || !target)
        throw RestError(400, "PGRST200",
                        "Could not find a relationship between '" + t.name + "' and '" + shorten(name) +
                            "' in the schema cache");
      std::string inner = part.substr(paren + 1, part.size() - paren - 2);
      // Only one level is allowed: a bracket inside the embedded list is refused, and an empty
      // list means every readable column of the target.
      if (inner.find('(') != std::string::npos)
        throw RestError(400, "PGRST100", "only one level of embedding is supported");
      SelectItem item{alias.empty() ? name : alias, "", rel,
                      parseSelect(*target, inner.empty() ? "*" : inner)};
      out.push_back(std::move(item));
      continue;
    }
    // Text with spaces, quotes, brackets, dashes or colons is a syntax error; other
    // non-identifiers are reported as unknown columns.
    if (!isIdent(part)) {
      if (part.empty() || part.find_first_of(" ;'\"()-:") != std::string::npos)
        throw RestError(400, "PGRST100", "failed to parse select parameter (" + shorten(text) + ")");
      unknownColumn(t, part);
    }
    const ColumnDef& col = requireColumn(t, part);
    out.push_back({alias.empty() ? col.name : alias, col.name, nullptr, {}});
  }
  return out;
}

Value filterValue(const TableDef& t, const ColumnDef& col, const std::string& text) {
  (void)t;
  // Booleans become 1 and 0, the same integers bodyValue stores. Int text must be a bigint in
  // full, and Real text must be consumed whole by stod.
  switch (col.type) {
    case ColType::Int: {
      int64_t v = 0;
      auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
      if (ec != std::errc() || p != text.data() + text.size() || text.empty())
        throw RestError(400, "22P02", "invalid input syntax for type bigint: \"" + shorten(text) + "\"");
      return v;
    }
    case ColType::Real: {
      try {
        size_t used = 0;
        double d = std::stod(text, &used);
        if (used != text.size()) throw std::invalid_argument("trailing");
        return d;
      } catch (const std::exception&) {
        throw RestError(400, "22P02",
                        "invalid input syntax for type double precision: \"" + shorten(text) + "\"");
      }
    }
    case ColType::Bool:
      if (text == "true") return int64_t{1};
      if (text == "false") return int64_t{0};
      throw RestError(400, "22P02", "invalid input syntax for type boolean: \"" + shorten(text) + "\"");
    default:
      return text;
  }
}

Value bodyValue(const TableDef& t, const ColumnDef& col, const nlohmann::json& v) {
  // JSON null is SQL null for every column type.
  if (v.is_null()) return nullptr;
  auto bad = [&](const char* type) -> RestError {
    return RestError(
        400, "22P02",
        std::string("invalid input syntax for type ") + type + " in column " + t.name + "." + col.name);
  };
  switch (col.type) {
    case ColType::Text:
      if (!v.is_string()) throw bad("text");
      return v.get<std::string>();
    case ColType::Int:
      if (v.is_number_integer() || v.is_number_unsigned()) {
        if (v.is_number_unsigned() && v.get<uint64_t>() > static_cast<uint64_t>(INT64_MAX))
          throw bad("bigint");
        return v.get<int64_t>();
      }
      // A float is accepted for a bigint only when it is whole and within ±9e15: 3.0 gives 3,
      // while 3.5 and 1e16 are refused.
      if (v.is_number_float()) {
        double d = v.get<double>();
        if (d == static_cast<double>(static_cast<int64_t>(d)) && d > -9e15 && d < 9e15)
          return static_cast<int64_t>(d);
      }
      throw bad("bigint");
    case ColType::Real:
      if (!v.is_number()) throw bad("double precision");
      return v.get<double>();
    case ColType::Bool:
      if (!v.is_boolean()) throw bad("boolean");
      return int64_t{v.get<bool>() ? 1 : 0};
    case ColType::Json:
      // JSON columns are stored as their serialised text, which typed parses back when read.
      return v.dump();
  }
  throw bad("unknown");
}

ParsedQuery parseQuery(const TableDef& t, const QueryParams& params) {
  ParsedQuery q;
  // Repeated order parameters append in order, limit is capped at kMaxRows and a second select is
  // refused. rel.order keys set an embed's order, and any other key is a column filter; all
  // filters are later joined with AND.
  for (const auto& [key, value] : params) {
    if (key == "select") {
      if (!q.select.empty()) throw RestError(400, "PGRST100", "select given twice");
      q.select = parseSelect(t, value);
    } else if (key == "order") {
      auto more = parseOrderList(t, value);
      q.order.insert(q.order.end(), more.begin(), more.end());
    } else if (key == "limit") {
      q.limit = std::min(parseCount(value, "limit"), kMaxRows);
    } else if (key == "offset") {
      q.offset = parseCount(value, "offset");
    } else if (key == "columns") {
      std::vector<std::string> cols;
      bool balanced = true;
      for (const auto& c : splitTop(value, balanced)) {
        std::string name = trim(c);
        if (name.size() >= 2 && name.front() == '"' && name.back() == '"')
          name = name.substr(1, name.size() - 2);
        cols.push_back(requireColumn(t, name).name);
      }
      q.columns = cols;
    } else if (key == "on_conflict") {
      // Only id is accepted, as buildInsert always names id as the conflict target.
      if (value != "id")
        throw RestError(400, "42P10",
                        "there is no unique or exclusion constraint matching the ON CONFLICT target");
      q.onConflict = value;
    } else if (key.find('.') != std::string::npos) {
      std::string rel = key.substr(0, key.find('.'));
      std::string what = key.substr(key.find('.') + 1);
      const RelationDef* r = t.relation(rel);
      const TableDef* target = r ? findTable(r->target) : nullptr;
      if (!target || what != "order")
        throw RestError(400, "PGRST100", "failed to parse filter (" + shorten(key) + ")");
      q.embedOrder[rel] = parseOrderList(*target, value);
    } else if (key == "or" || key == "and" || key == "not") {
      throw RestError(400, "PGRST100", "logical filters are not supported");
    } else {
      q.filters.push_back(parseFilter(t, key, value));
    }
  }
  return q;
}

std::vector<std::string> fetchColumns(const TableDef& t, const std::vector<SelectItem>& select) {
  // Lists each column once. An embed contributes its local key so embed can match children, and an
  // empty select means all readable columns.
  std::vector<std::string> cols;
  auto add = [&](const std::string& c) {
    if (std::find(cols.begin(), cols.end(), c) == cols.end()) cols.push_back(c);
  };
  if (select.empty()) {
    for (const auto& c : t.columns)
      if (c.readable) add(c.name);
    return cols;
  }
  for (const auto& s : select) add(s.relation ? s.relation->localKey : s.column);
  return cols;
}

Sql buildSelect(const TableDef& t, const ParsedQuery& q, const std::string& uid) {
  Sql sql;
  sql.text = "SELECT " + columnList(fetchColumns(t, q.select)) + " FROM " + quote(t.name);
  sql.text += whereSql(t, q, uid, sql.params);
  sql.text += orderSql(q.order);
  // Without a limit the statement still stops at kMaxRows rows; OFFSET is written only when
  // positive.
  sql.text += " LIMIT " + std::to_string(q.limit.value_or(kMaxRows));
  if (q.offset > 0) sql.text += " OFFSET " + std::to_string(q.offset);
  return sql;
}

Sql buildEmbedSelect(const TableDef& target, const RelationDef& rel, const std::vector<SelectItem>& cols,
                     const std::vector<OrderItem>& order, const std::vector<Value>& keys,
                     const std::string& uid) {
  Sql sql;
  auto fetch = fetchColumns(target, cols);
  // The foreign key is fetched even when not selected, because embed groups children by it;
  // shapeRow leaves it out of the output.
  if (std::find(fetch.begin(), fetch.end(), rel.foreignKey) == fetch.end()) fetch.push_back(rel.foreignKey);
  sql.text = "SELECT " + columnList(fetch) + " FROM " + quote(target.name) + " WHERE " +
             ownerSql(target, uid, sql.params) + " AND " + quote(rel.foreignKey) + " IN (";
  for (size_t i = 0; i < keys.size(); ++i) {
    sql.params.push_back(keys[i]);
    sql.text += (i ? ", $" : "$") + std::to_string(sql.params.size());
  }
  // With no keys the list becomes IN (NULL), which matches nothing.
  if (keys.empty()) sql.text += "NULL";
  sql.text += ")" + orderSql(order);
  return sql;
}

Sql buildUpdate(const TableDef& t, const ParsedQuery& q,
                const std::vector<std::pair<std::string, Value>>& set, const std::string& uid,
                const std::vector<std::string>& returning) {
  Sql sql;
  sql.text = "UPDATE " + quote(t.name) + " SET ";
  // SET values take the first placeholders, and whereSql then continues the numbering with the
  // owner value and the filters.
  for (size_t i = 0; i < set.size(); ++i) {
    sql.params.push_back(set[i].second);
    sql.text += (i ? ", " : "") + quote(set[i].first) + " = $" + std::to_string(sql.params.size());
  }
  sql.text += whereSql(t, q, uid, sql.params) + returningSql(returning);
  return sql;
}

Sql buildDelete(const TableDef& t, const ParsedQuery& q, const std::string& uid,
                const std::vector<std::string>& returning) {
  Sql sql;
  sql.text = "DELETE FROM " + quote(t.name) + whereSql(t, q, uid, sql.params) + returningSql(returning);
  return sql;
}

Sql buildInsert(const TableDef& t, const std::vector<std::pair<std::string, Value>>& row,
                const std::string& conflict, const std::vector<std::string>& updateColumns,
                const std::string& uid, const std::vector<std::string>& returning) {
  Sql sql;
  std::string cols, vals;
  for (size_t i = 0; i < row.size(); ++i) {
    sql.params.push_back(row[i].second);
    cols += (i ? ", " : "") + quote(row[i].first);
    vals += (i ? ", $" : "$") + std::to_string(sql.params.size());
  }
  sql.text = "INSERT INTO " + quote(t.name) + " (" + cols + ") VALUES (" + vals + ")";
  if (conflict == "ignore") {
    sql.text += " ON CONFLICT (\"id\") DO NOTHING";
  } else if (conflict == "merge") {
    sql.text += " ON CONFLICT (\"id\") DO ";
    // A merge with no columns besides id falls back to DO NOTHING.
    if (updateColumns.empty()) {
      sql.text += "NOTHING";
    } else {
      sql.text += "UPDATE SET ";
      for (size_t i = 0; i < updateColumns.size(); ++i)
        sql.text += (i ? ", " : "") + quote(updateColumns[i]) + " = excluded." + quote(updateColumns[i]);
      // Only the caller's own existing row may be merged into. The owner test runs in a subquery: here a
      // bare column name would be ambiguous between the table and `excluded` (PostgreSQL refuses it).
      sql.text += " WHERE " + quote(t.name) + ".\"id\" IN (SELECT \"id\" FROM " + quote(t.name) + " WHERE " +
                  ownerSql(t, uid, sql.params) + ")";
    }
  }
  sql.text += returningSql(returning);
  return sql;
}

nlohmann::json shapeRow(const TableDef& t, const std::vector<SelectItem>& select, const Row& row) {
  nlohmann::json out = nlohmann::json::object();
  // An empty select returns every readable column present in the row, under its own name.
  // Otherwise each item uses its alias, and a column absent from the row becomes null.
  if (select.empty()) {
    for (const auto& c : t.columns)
      if (c.readable && row.contains(c.name)) out[c.name] = typed(c, row[c.name]);
    return out;
  }
  for (const auto& s : select) {
    if (s.relation) continue;  // filled in by the caller
    const ColumnDef* c = t.column(s.column);
    out[s.alias] = row.contains(s.column) ? typed(*c, row[s.column]) : nullptr;
  }
  return out;
}

}  // namespace pagora::cloud
