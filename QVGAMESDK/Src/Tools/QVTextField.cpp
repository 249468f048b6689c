#include "QVGAMESDK/Src/Tools/QVTextField.h"

#include "QVGAMESDK/Support/Tools.h"

std::shared_ptr<QVTextField> QVTextField::make(const shim::Rect& frame) {
    auto field = std::make_shared<QVTextField>(frame);
    // The underline is drawn as a line of a view: it takes no touches from the field.
    auto underline = shim::View::make(Kind::Plain, {{0, frame.size.height - 1}, {frame.size.width, 1}});
    underline->setBackgroundColor(Tools::kAccent);
    underline->setUserInteractionEnabled(false);
    field->addSubview(underline);
    return field;
}
