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

const SetOperations& operations_of(const SetKind& kind) {
    static const SetOperations tg210{"_oecd210_set_names", "_save_oecd210_qvx",
                                     "_save_oecd210_qvx_as", "_notice_oecd210_csv_limit"};
    static const SetOperations tg211{"_oecd211_set_names", "_save_oecd211_qvx",
                                     "_save_oecd211_qvx_as", "_notice_oecd211_csv_limit"};
    return &kind == &tg210_set() ? tg210 : tg211;
}

py::object set_member_names(const py::object& self, const SetKind& kind, const py::object& grid) {
    return self.attr(operations_of(kind).member_names)(grid);
}

}  // namespace wm::files
