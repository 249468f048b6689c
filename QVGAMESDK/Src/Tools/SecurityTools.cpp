/*
 * Forwards both encodings to CharacterTools, so the two classes give identical results.
 */
#include "QVGAMESDK/Src/Tools/SecurityTools.h"

#include "QVGAMESDK/Src/Tools/CharacterTools.h"

std::string SecurityTools::encodeBase64(const std::string& text) { return CharacterTools::encodeBase64(text); }

std::string SecurityTools::encodeMD5(const std::string& text) { return CharacterTools::md5Hex(text); }
