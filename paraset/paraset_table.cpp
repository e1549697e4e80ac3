// Tables of rows on a parameter tree, the text dump, and the creating
// lookup of paths with positions.
#include <tessel/paraset.h>

#include <cstdlib>
#include <string_view>

#include "paraset/path.h"
#include <tessel/platform/debug/debug_mgr.h>

namespace Tessel {
namespace {

constexpr std::string_view kRowCount = "##RowCount";

// "##TableCount", "##RowCount" and "##retCode": children of a table node
// that are not columns.  Other "#" keys are copied as columns.
bool IsCountOrRetCodeKey(std::string_view key) {
  if (key.size() < 2 || key[0] != '#' || key[1] != '#') return false;
  return key == "##TableCount" || key == kRowCount || key == "##retCode";
}

// A dump reaches the debug log in pieces of this many lines.
constexpr int kLinesPerPiece = 20;

void SendPiece(std::ostringstream& text) {
  try {
    QuorvDebugMgr::Instance()->Trace("Frame", 1, text.str(), nullptr, false, false);
  } catch (...) {
    // The dump never fails its caller.
  }
}


}  // namespace

CParaSet& CParaSet::NamedChild(std::string_view key) {
  if (m_iValType == TYPE_ARRAY) throw CPARASET_ERR_INVALID_ASSIGNMENT;
  return ChildByName(key.data(), key.size());
}

// Column names are used as exact keys: a name holding '.' stays one column.
void CParaSet::AddRow(int row, CParaSet& rowSet) {
  for (const auto& entry : rowSet.Map()) {
    if (IsCountOrRetCodeKey(entry.first)) continue;
    CParaSet& column = NamedChild(entry.first);
    if (entry.second != nullptr && row >= 0 &&
        (column.m_iValType == TYPE_NULL || column.m_iValType == TYPE_ARRAY)) {
      // An empty slot takes a copy of the value directly: the same node as
      // a new "root" node assigned from it, made in one step.
      ChildVector& slots = column.Vct();
      const auto slot = static_cast<std::size_t>(row);
      if (slot >= slots.size() || slots[slot] == nullptr) {
        column.m_iValType = TYPE_ARRAY;
        if (slot == slots.size()) {
          slots.push_back(nullptr);
        } else if (slot > slots.size()) {
          slots.resize(slot + 1, nullptr);
        }
        slots[slot] = new CParaSet(*entry.second);
        continue;
      }
    }
    CParaSet& cell = column[row];
    if (entry.second != nullptr) cell = *entry.second;
  }
  const int rows = ++B().rowCount;
  NamedChild(kRowCount) = rows;
}

void CParaSet::GetRow(int row, CParaSet& rowSet) {
  for (const auto& entry : Map()) {
    if (IsCountOrRetCodeKey(entry.first)) continue;
    CParaSet& cell = NamedChild(entry.first)[row];
    rowSet.NamedChild(entry.first) = cell;
  }
}

void CParaSet::DelRow(int row) {
  Branch& branch = B();
  if (checkParaValid(std::string(kRowCount))) {
    branch.rowCount = branch.map[std::string(kRowCount)]->asInt();
  }
  bool removed = false;
  for (const auto& entry : branch.map) {
    if (IsCountOrRetCodeKey(entry.first) || entry.second == nullptr) continue;
    removed = entry.second->remove(row);
  }
  if (removed) --branch.rowCount;
  NamedChild(kRowCount) = branch.rowCount;
}

int CParaSet::GetRowCount() {
  const std::string key(kRowCount);
  if (!checkParaValid(key)) return -1;
  return Map()[key]->asInt();
}

int CParaSet::GetTableCount() { return m_pBranch != nullptr ? m_pBranch->tableCount : 0; }

void CParaSet::SetTableCount(int count) {
  if (m_pBranch != nullptr || count != 0) B().tableCount = count;
}

void CParaSet::SetDesc(std::string& desc) {
  if (m_pBranch != nullptr || !desc.empty()) B().desc = desc;
}

std::string& CParaSet::GetDesc() { return B().desc; }

void CParaSet::display(const char* prefix) {
  try {
    std::ostringstream text;
    int lines = 0;
    subDisplay(prefix, text, lines);
    SendPiece(text);
  } catch (...) {
    // The dump never fails its caller.
  }
}

void CParaSet::subDisplay(const char* prefix, std::ostringstream& text, int& lines) {
  const std::string shown = (prefix != nullptr && *prefix != '\0') ? prefix : std::string(m_strName.View());
  const Branch* branch = m_pBranch.get();
  if (branch != nullptr && !branch->desc.empty()) {
    text << '\n' << shown << ".##desc:" << branch->desc;
    ++lines;
  }
  switch (m_iValType) {
    case TYPE_NULL:
      text << '\n' << shown << ":invalid value(NULL).";
      ++lines;
      break;
    case TYPE_DOUBLE:
      text << '\n' << shown << ':' << m_dValue << "(double).";
      ++lines;
      break;
    case TYPE_INT:
      text << '\n' << shown << ':' << m_iValue << "(integer).";
      ++lines;
      break;
    case TYPE_STRING:
      text << '\n' << shown << ':';
      text.write(Str().data(), static_cast<std::streamsize>(Str().size()));
      text << "(string).";
      ++lines;
      break;
    case TYPE_ARRAY:
      for (std::size_t i = 0; branch != nullptr && i < branch->vct.size(); ++i) {
        const std::string child = shown + "." + std::to_string(i);
        CParaSet* node = branch->vct[i];
        if (node != nullptr) {
          node->subDisplay(child.c_str(), text, lines);
        } else {
          text << '\n' << child << ":not valued(NULL).";
          ++lines;
        }
      }
      break;
    case TYPE_STRUCT:
      if (branch == nullptr) break;
      for (const auto& entry : branch->map) {
        const std::string child = shown + "." + entry.first;
        if (entry.second != nullptr) {
          entry.second->subDisplay(child.c_str(), text, lines);
        } else {
          text << '\n' << child << ":not valued(NULL).";
          ++lines;
        }
      }
      break;
    case TYPE_RESID:
      text << '\n' << shown;
      if (branch != nullptr && branch->res != nullptr) {
        branch->res->Print(text);
        ++lines;
      }
      break;
    default:
      break;
  }
  // ">=" rather than "==": a node may add several lines at once, and a
  // counter that stepped over the mark would never send another piece.
  if (lines >= kLinesPerPiece) {
    SendPiece(text);
    text.str(std::string());
    text.clear();
    lines = 0;
  }
}

CParaSet& getParaSet(CParaSet& root, const std::string& path) {
  CParaSet* node = &root;
  std::string_view rest(path);
  while (!rest.empty()) {
    const std::size_t dot = rest.find('.');
    const std::string_view head = rest.substr(0, dot);
    const std::size_t open = head.find('[');
    if (open == std::string_view::npos) {
      node = &(*node)[std::string(head)];
      rest = dot == std::string_view::npos ? std::string_view() : rest.substr(dot + 1);
      continue;
    }
    if (open > 0) {
      node = &(*node)[std::string(head.substr(0, open))];
      rest = rest.substr(open);
      continue;
    }
    const std::size_t close = head.find(']');
    if (close == std::string_view::npos) throw CPARASET_ERR_INVALID_DATA;
    node = &(*node)[ReadPosition(head.substr(1, close - 1))];
    rest = rest.substr(close + 1);
    if (!rest.empty() && rest.front() == '.') rest.remove_prefix(1);
  }
  return *node;
}

}  // namespace Tessel
