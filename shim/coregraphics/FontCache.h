#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

typedef struct _PangoFontDescription PangoFontDescription;

namespace shim {

// What font lookups found, kept until the process's font set changes: a fontconfig search or
// Pango's metrics cost more than drawing a whole label. Main thread only.
class FontCache {
public:
    // Entries kept of each kind; past it a table starts again (scripts may name fonts without end).
    static constexpr size_t kLargestTable = 256;

    // The face `name` resolves to, without a size (null: nothing answers to it), found with
    // `resolve` (which hands over what it returns) the first time.
    const PangoFontDescription* face(const std::string& name, const std::function<PangoFontDescription*()>& resolve);
    // The family sans-serif resolves to, found with `find` the first time.
    const std::string& systemFamily(const std::function<std::string()>& find);
    // The ascender of a face at a size, measured with `measure` the first time.
    double ascender(const PangoFontDescription* sized, const std::function<double()>& measure);

    // Forgets everything.
    void clear();

private:
    struct DescriptionDeleter {
        void operator()(PangoFontDescription* description) const;
    };
    using DescriptionPtr = std::unique_ptr<PangoFontDescription, DescriptionDeleter>;

    std::unordered_map<std::string, DescriptionPtr> _faces;
    std::optional<std::string> _systemFamily;
    std::unordered_map<std::string, double> _ascenders;
};

} // namespace shim
