#include "hostloader/cli/CliOptions.h"

#include <cctype>

#include "hostloader/cli/RomliftCli.h"
#include "hostloader/engine/ImageFormat.h"
#include "hostloader/engine/LoaderEngine.h"
#include "protocol/LoaderExtensions.h"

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
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string a = args[i];
        std::string v;
        // "--name=value" gives its value at once; otherwise the value is the next word.
        bool inlineValue = false;
        const size_t eq = a.find('=');
        if (!optionsEnded && a.rfind("--", 0) == 0 && eq != std::string::npos) {
            v = a.substr(eq + 1);
            a = a.substr(0, eq);
            inlineValue = true;
        }
        auto value = [&]() {
            if (inlineValue) return true;
            if (i + 1 >= args.size()) return false;
            v = args[++i];
            return true;
        };
        auto fail = [&](const std::string& why) {
            *error = why;
            return false;
        };
        auto flag = [&](bool* target) {
            if (inlineValue) return fail(a + " takes no value");
            *target = true;
            return true;
        };
        if (optionsEnded || a.empty() || a[0] != '-' || a == "-") {
            if (o->command.empty())
                o->command = a;
            else
                o->operands.push_back(a);
            continue;
        }
        if (a == "--") {
            optionsEnded = true;
        } else if (a == "--help" || a == "-h") {
            if (!flag(&o->help)) return false;
        } else if (a == "--version") {
            if (!flag(&o->version)) return false;
        } else if (a == "--port") {
            if (!value() || v.empty()) return fail("--port needs a name");
            o->port = v;
            o->portGiven = true;
        } else if (a == "--flash" || a == "--sram") {
            if (inlineValue) return fail(a + " takes no value");
            o->flash = a == "--flash" ? 1 : 0;
        } else if (a == "--quiet") {
            if (!flag(&o->quiet)) return false;
        } else if (a == "--chip") {
            if (!flag(&o->chip)) return false;
        } else if (a == "--force") {
            if (!flag(&o->force)) return false;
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
        } else if (a == "--require-checked") {
            o->requireChecked = true;
        } else if (a == "--full") {
            if (!flag(&o->full)) return false;
        } else if (a == "--compress") {
            if (!flag(&o->compress)) return false;
        } else if (a == "--no-compress") {
            if (!flag(&o->noCompress)) return false;
        } else if (a == "--format") {
            ImageFormat format = ImageFormat::Raw;
            if (!value() || !ParseFormatName(v, &format))
                return fail("--format needs raw, hex, srec or elf");
            o->format = v;
        } else {
            return fail("unknown option " + a);
        }
    }
    if (o->unchecked && o->requireChecked) {
        *error = "--unchecked and --require-checked exclude each other";
        return false;
    }
    if (!o->operands.empty()) o->file = o->operands.front();
    return true;
}

int UsageError(std::ostream& err, const std::string& why)
{
    err << "romlift-cli: " << why << " (see romlift-cli --help)\n";
    return CLI_USAGE;
}

int Refusal(std::ostream& err, const std::string& why)
{
    err << "romlift-cli: " << why << "\n";
    return CLI_USAGE;
}

bool CheckOperands(const CliOptions& o, std::string* error)
{
    const bool takesFile = o.command == "load" || o.command == "verify" || o.command == "read";
    const size_t wanted = takesFile ? 1 : 0;
    if (o.operands.size() < wanted) {
        *error = o.command + " needs a file";
        return false;
    }
    if (o.operands.size() > wanted) {
        *error = o.command + (takesFile ? " takes one file" : " takes no file") +
                 ": unexpected argument '" + o.operands[wanted] + "'";
        return false;
    }
    return true;
}

}  // namespace romlift
