#include "CliOptions.h"

#include <cctype>

#include "LoaderEngine.h"
#include "LoaderExtensions.h"

namespace romlift {

namespace {

bool AllDigits(const std::string& text, bool hex)
{
    if (text.empty()) return false;
    for (char c : text) {
        const int u = static_cast<unsigned char>(c);
        if (!(hex ? std::isxdigit(u) : std::isdigit(u))) return false;
    }
    return true;
}

bool HasHexPrefix(const std::string& text)
{
    return text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
}

}  // namespace

bool ParseAddressArg(const std::string& text, uint32_t* value, std::string* digits)
{
    const std::string d = HasHexPrefix(text) ? text.substr(2) : text;
    if (d.size() > 8 || !AllDigits(d, true)) return false;
    *value = static_cast<uint32_t>(std::stoul(d, nullptr, 16));
    *digits = d;
    return true;
}

bool ParseLengthArg(const std::string& text, uint32_t* value)
{
    std::string number = text;
    uint64_t scale = 1;
    if (!number.empty() && (number.back() == 'K' || number.back() == 'k')) scale = 1024;
    if (!number.empty() && (number.back() == 'M' || number.back() == 'm')) scale = 1024 * 1024;
    if (scale != 1) number.pop_back();
    const bool hex = HasHexPrefix(number);
    if (hex) number = number.substr(2);
    if (number.size() > 10 || !AllDigits(number, hex)) return false;
    const uint64_t v = std::stoull(number, nullptr, hex ? 16 : 10) * scale;
    if (v > 0xFFFFFFFFull) return false;
    *value = static_cast<uint32_t>(v);
    return true;
}

bool ParseCliOptions(const std::vector<std::string>& args, CliOptions* o, std::string* error)
{
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        std::string v;
        auto value = [&]() {
            if (i + 1 >= args.size()) return false;
            v = args[++i];
            return true;
        };
        auto fail = [&](const std::string& why) {
            *error = why;
            return false;
        };
        if (a == "--help" || a == "-h") {
            o->help = true;
        } else if (a == "--port") {
            if (!value()) return fail("--port needs a name");
            o->port = v;
            o->portGiven = true;
        } else if (a == "--flash") {
            o->flash = 1;
        } else if (a == "--sram") {
            o->flash = 0;
        } else if (a == "--quiet") {
            o->quiet = true;
        } else if (a == "--chip") {
            o->chip = true;
        } else if (a == "--base") {
            if (!value() || !ParseAddressArg(v, &o->base, &o->baseDigits))
                return fail("--base needs a hexadecimal address");
            o->baseGiven = true;
        } else if (a == "--upper") {
            if (!value() || !ParseAddressArg(v, &o->upper, &o->upperDigits))
                return fail("--upper needs a hexadecimal address");
            o->upperGiven = true;
        } else if (a == "--length") {
            if (!value() || !ParseLengthArg(v, &o->length))
                return fail("--length needs a byte count (decimal, 0x hexadecimal, K or M suffix)");
            o->lengthGiven = true;
        } else if (a == "--retries") {
            if (!value() || v.size() > 4 || !AllDigits(v, false))
                return fail("--retries needs a count from 0 to 9999");
            o->retries = std::stoi(v);
        } else if (a == "--baud") {
            uint8_t code = 0;
            if (!value() || v.size() > 7 || !AllDigits(v, false) ||
                !loader::baudValueOf(static_cast<uint32_t>(std::stoul(v)), &code))
                return fail("--baud needs a speed the board can run: " +
                            LoaderEngine::BoardSpeeds());
            o->baud = static_cast<uint32_t>(std::stoul(v));
        } else if (a == "--no-check") {
            o->noCheck = true;
        } else if (a == "--unchecked") {
            o->unchecked = true;
        } else if (a == "--format") {
            if (!value() || (v != "raw" && v != "hex" && v != "elf"))
                return fail("--format needs raw, hex or elf");
            o->format = v;
        } else if (a.size() > 1 && a[0] == '-') {
            return fail("unknown option " + a);
        } else if (o->command.empty()) {
            o->command = a;
        } else if (o->file.empty()) {
            o->file = a;
        } else {
            return fail("too many arguments");
        }
    }
    return true;
}

}  // namespace romlift
