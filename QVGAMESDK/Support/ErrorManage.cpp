/*
 * Turns a server error code, given as text, into its Chinese message by exact lookup in a map
 * built once, on the first call; an unlisted code gives an empty string.
 */
#include "QVGAMESDK/Support/ErrorManage.h"

#include <map>

std::string ErrorManage::showErrorMesWithOpcode(const std::string& code) {
    static const std::map<std::string, std::string> messages = {
        {"9999", "请求失败"},       {"6000", "参数缺失"},       {"6001", "签名验证失败"},
        {"6002", "session失效"},    {"6003", "验证码错误"},     {"6004", "验证码失效"},
        {"6005", "短信发送申请过于频繁"}, {"6006", "已达到本日短信发送上限"}, {"6007", "验证码已发送，请稍后再试"},
        {"6008", "请求无数据"},     {"6009", "分页无数据"},     {"6010", "商品已下架"},
        {"6011", "手机号码格式不正确"}};
    auto it = messages.find(code);
    return it == messages.end() ? std::string() : it->second;
}
