// The validation-kit documents: one command per document and one for the whole kit.
#include <string>
#include <vector>

#include "help/help_common.h"
#include "help/help_logic.h"
#include "help/texts.h"

namespace wm::help {
namespace {

using namespace pybind11::literals;

// The folder for `count` documents, or an empty text when the user cancelled.
py::object ask_folder(const py::object& self, int count) {
    return mod("gui_toolbox").attr("select_report_save_directory")(
        "parent"_a = self.attr("main"), "report_count"_a = count);
}

py::object document_path(const py::object& folder, const KitDocument& document) {
    return mod("os").attr("path").attr("join")(folder, document.file_name);
}

bool write_document(const py::object& self, const KitDocument& document, const py::object& path) {
    return py::bool_(mod(document.writer)(path, "parent"_a = self.attr("main")));
}

void open_document(const py::object& self, const py::object& path) {
    mod("gui_toolbox").attr("open_report_file")(
        "report_path"_a = path, "parent"_a = self.attr("main"), "show_message"_a = false);
}

void generate_one(const py::object& self, size_t index) {
    const KitDocument& document = kit_documents()[index];
    try {
        py::object folder = ask_folder(self, 1);
        if (!py::bool_(folder)) return;
        py::object path = document_path(folder, document);
        if (write_document(self, document, path)) open_document(self, path);
    } catch (py::error_already_set& err) {
        rethrow_unless_exception(err);
        notice(self, texts::kErrorTitle, texts::kUnexpectedError + error_text(err));
    }
}

// A document counts as created only when its writer said so AND the file is on disk: a writer
// that reports success without leaving a file is listed with the failures, not passed over.
void generate_all_validation_kits(py::object self) {
    try {
        py::object folder = ask_folder(self, 4);
        if (!py::bool_(folder)) return;
        const auto& documents = kit_documents();
        std::vector<py::object> paths;
        for (const KitDocument& document : documents) paths.push_back(document_path(folder, document));
        std::vector<bool> written;
        for (size_t i = 0; i < documents.size(); ++i)
            written.push_back(write_document(self, documents[i], paths[i]));
        std::vector<std::string> missing;
        for (size_t i = 0; i < documents.size(); ++i) {
            if (written[i] && py::bool_(mod("os").attr("path").attr("isfile")(paths[i]))) {
                open_document(self, paths[i]);
                mod("time").attr("sleep")(0.5);
            } else {
                missing.push_back(documents[i].title);
            }
        }
        if (!missing.empty()) notice(self, texts::kKitTitle, kit_failure_text(missing));
    } catch (py::error_already_set& err) {
        rethrow_unless_exception(err);
        notice(self, texts::kErrorTitle, texts::kUnexpectedBatchError + error_text(err));
    }
}

}  // namespace

void register_validation_kit(py::object cls) {
    def(cls, "generate_all_validation_kits", &generate_all_validation_kits);
    def(cls, "generate_doc_conformity_pdf", [](py::object self) { generate_one(self, 0); });
    def(cls, "generate_part11_whitepaper_pdf", [](py::object self) { generate_one(self, 1); });
    def(cls, "generate_iq_protocol_pdf", [](py::object self) { generate_one(self, 2); });
    def(cls, "generate_oq_protocol_pdf", [](py::object self) { generate_one(self, 3); });
}

}  // namespace wm::help
