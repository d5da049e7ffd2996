// Which set a sheet is in, and the operations that act on that set.
#include "files/common.h"
#include "files/set_kinds.h"

namespace wm::files {

const SetKind* set_kind_of(const py::object& self, const py::object& grid) {
    if (grid.is_none()) return nullptr;
    for (const SetKind* kind : {&tg210_set(), &tg211_set()})
        if (!is_empty_text(self.attr(kind->role_query)(grid))) return kind;
    return nullptr;
}

py::object set_member_names(const py::object& self, const SetKind& kind, const py::object& grid) {
    return self.attr(kind.member_names)(grid);
}

}  // namespace wm::files
