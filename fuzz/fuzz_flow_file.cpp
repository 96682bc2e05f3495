// The check of a flow file before signing: any bytes give a list of problems,
// never a crash, each naming a line of the file; and any flow the program itself
// writes, whatever its records hold, passes the check.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/dates.h"
#include "telematics/flow_check.h"
#include "telematics/flow_file.h"

namespace {

void require(bool ok) {
    if (!ok) std::abort();
}

class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : p_(data), end_(data + size) {}
    bool empty() const { return p_ == end_; }
    std::uint8_t byte() { return empty() ? 0 : *p_++; }
    double number() {
        std::uint64_t bits = 0;
        for (int k = 0; k < 8; ++k)
            bits = bits << 8 | byte();
        double x = 0;
        std::memcpy(&x, &bits, sizeof x);
        // Amounts are stored as typed: finite, at most what a Double holds exactly.
        return std::isfinite(x) && std::fabs(x) < 1e15 ? x : static_cast<double>(bits % 1000000);
    }
    // Printable text with tabs and line breaks among it, as pasted into the notes.
    std::string text(std::size_t most) {
        std::string s;
        const std::size_t n = byte() % (most + 1);
        for (std::size_t k = 0; k < n && !empty(); ++k) {
            const std::uint8_t b = byte();
            s += b < 0x20 ? "\t\r\n "[b % 4] : static_cast<char>(b < 0x7F ? b : 'a' + b % 26);
        }
        return s;
    }

    // Letters and digits, as company codes are typed.
    std::string code(std::size_t length) {
        static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        std::string s;
        for (std::size_t k = 0; k < length; ++k)
            s += kChars[byte() % 36];
        return s;
    }

private:
    const std::uint8_t* p_;
    const std::uint8_t* end_;
};

void CheckAnyBytes(const std::string& bytes, const std::string& name) {
    const auto problems = veltrano::CheckFlowFile(bytes, name);
    std::size_t lines = 1;
    for (std::size_t at = bytes.find("\r\n"); at != std::string::npos;
         at = bytes.find("\r\n", at + 2)) {
        ++lines;
    }
    int previous = 0;
    for (const veltrano::FlowProblem& p : problems) {
        require(p.line >= 0 && static_cast<std::size_t>(p.line) <= lines + 1);
        require(p.line >= previous);
        require(!p.fault.empty());
        previous = p.line;
    }
    if (bytes.empty()) require(!problems.empty());
}

void CheckWrittenFlow(Input& in) {
    using namespace veltrano;
    static const char* const kPeriods[] = {"01", "02", "03", "04", "05", "06", "07",
                                           "08", "09", "10", "11", "21", "22"};
    const FlowCompany company =
        MakeFlowCompany(in.code(4), in.code(13), "01234567897", in.code(in.byte() % 9));
    std::vector<MovementRecord> records;
    const std::size_t count = 1 + in.byte() % 6;
    for (std::size_t k = 0; k < count; ++k) {
        MovementRecord r;
        MovementBlank(r);
        r.NUMMOV = static_cast<std::int32_t>(k + 1);
        const std::uint8_t kind = in.byte();
        r.TIPREC = kind & 1 ? "R" : "E";
        r.TIPOPE = kind & 2 ? "C" : "I";
        r.LMOSTO = std::to_string(2019 + in.byte() % 42);
        r.CODPAE = kPeriods[in.byte() % 13];
        r.DATPRE = EncodeDate(2019 + in.byte() % 42, 1 + in.byte() % 12, 1 + in.byte() % 28);
        r.LITPRE = in.number();
        r.GRAPRE = in.number();
        r.RESPRE = in.number();
        r.LITRII = in.number();
        r.GRAREA = in.number();
        r.INIZIO = static_cast<std::int32_t>(in.byte()) - 100;
        r.KIWATT = in.number();
        r.ANNOTA = in.text(250);
        records.push_back(r);
    }
    const int number = 1 + in.byte() % 99;
    const std::string name = FlowName(company.CODUTE, EncodeDate(2024, 3, 15), number);
    const Bytes bytes = BuildFlowFile(company, name, records);
    const auto problems = CheckFlowFile(std::string(bytes.begin(), bytes.end()), name);
    require(problems.empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    if (data[0] % 2 == 0) {
        // Raw bytes, checked under the name of the header when it has one.
        const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
        CheckAnyBytes(bytes, bytes.size() >= 28 ? bytes.substr(16, 12) : "AB120315.C01");
        CheckAnyBytes(bytes, "AB120315.C01");
    } else {
        Input in(data + 1, size - 1);
        CheckWrittenFlow(in);
    }
    return 0;
}
