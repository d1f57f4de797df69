// hostdecls: writes the declarations that Pascal, VBA and Python hosts need,
// from the entry table of velmor.h itself (names, forms, stack bytes, and the
// C parameter and result types the header gives each entry).
//
//   hostdecls DIR           writes DIR/velmor.pas, DIR/velmor.bas, DIR/velmor.py
//   hostdecls --check DIR   exit status 1 when any of them differs from what
//                           the table gives now
//
// The C parameter lists are translated, not restated: in the register
// convention the integer and address arguments keep their registers in
// order, and the stack arguments, which a C stdcall declaration lists from the
// lowest address up, are listed from the highest address down, the order in
// which Pascal pushes them.
#if !defined(_WIN32) && !defined(__stdcall)
#define __stdcall  // only the table is used here; nothing is called
#endif
#include "velmor.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

#define HOSTDECLS_TEXT(...) #__VA_ARGS__
#define HOSTDECLS_EXPANDED_TEXT(...) HOSTDECLS_TEXT(__VA_ARGS__)

struct Row {
    int ordinal;
    const char *name;
    const char *form;  // "REG" or "STD"
    int stack_bytes;
    const char *c_params;  // "(int32_t channel, double value)"
    const char *c_result;  // "double"
};

#define HOSTDECLS_ROW(ordinal, name, form, args, stack, result)                                  \
    {ordinal, #name, #form, stack, HOSTDECLS_EXPANDED_TEXT(VELMOR_PARAMS(form, args)), \
     HOSTDECLS_EXPANDED_TEXT(VELMOR_RESULT_##result)},
const Row rows[] = {VELMOR_ENTRIES(HOSTDECLS_ROW)};
#undef HOSTDECLS_ROW

// Each C type of the header in the other languages.  VBA's LongPtr is Long
// before VBA7.
struct Type {
    const char *c;
    int stack_bytes;
    bool floating;  // travels on the stack in the register convention too
    const char *pascal;
    const char *vba;
    const char *ctypes;
};

const Type types[] = {
    {"int32_t", 4, false, "LongInt", "Long", "ctypes.c_int32"},
    {"double", 8, true, "Double", "Double", "ctypes.c_double"},
    {"float", 4, true, "Single", "Single", "ctypes.c_float"},
    {"const double *", 4, false, "PDouble", "LongPtr", "ctypes.POINTER(ctypes.c_double)"},
    {"const char *", 4, false, "PAnsiChar", "LongPtr", "ctypes.c_char_p"},
};

[[noreturn]] void fail(const std::string &message)
{
    std::cerr << "hostdecls: " << message << "\n";
    std::exit(2);
}

std::string trimmed(const std::string &s)
{
    const auto first = s.find_first_not_of(' ');
    if (first == std::string::npos)
        return "";
    return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

const Type &type_named(const std::string &c, const Row &row)
{
    for (const Type &type : types)
        if (c == type.c)
            return type;
    fail(std::string(row.name) + ": no translation for the C type '" + c + "'");
}

struct Param {
    std::string name;
    const Type *type;
};

// The parameters of a C declaration, in its order.
std::vector<Param> c_params(const Row &row)
{
    std::string list = row.c_params;
    if (list.size() < 2 || list.front() != '(' || list.back() != ')')
        fail(std::string(row.name) + ": unexpected parameter list " + list);
    list = list.substr(1, list.size() - 2);
    std::vector<Param> params;
    if (trimmed(list) == "void")
        return params;
    std::stringstream pieces(list);
    std::string piece;
    while (std::getline(pieces, piece, ',')) {
        piece = trimmed(piece);
        const auto split = piece.find_last_of(" *");
        if (split == std::string::npos)
            fail(std::string(row.name) + ": unnamed parameter in " + row.c_params);
        params.push_back({piece.substr(split + 1), &type_named(trimmed(piece.substr(0, split + 1)), row)});
    }
    return params;
}

bool is_register_form(const Row &row)
{
    return std::strcmp(row.form, "REG") == 0;
}

// The parameters in the order a Pascal declaration of the entry's convention
// needs, and which of them travel on the stack.
struct Signature {
    std::vector<Param> params;
    std::vector<Param> stack;  // in Pascal order
    int stack_bytes = 0;
};

Signature signature(const Row &row)
{
    const std::vector<Param> c = c_params(row);
    Signature s;
    if (!is_register_form(row)) {
        s.params = s.stack = c;
    } else {
        // regparm(3): the first three integer and address arguments in EAX,
        // EDX, ECX; the rest on the stack, which C lists lowest address first.
        std::vector<Param> in_registers, on_stack;
        for (const Param &p : c)
            (!p.type->floating && in_registers.size() < 3 ? in_registers : on_stack).push_back(p);
        s.params = in_registers;
        s.params.insert(s.params.end(), on_stack.rbegin(), on_stack.rend());
        s.stack.assign(on_stack.rbegin(), on_stack.rend());
    }
    for (const Param &p : s.stack)
        s.stack_bytes += p.type->stack_bytes;
    return s;
}

const Type &result_type(const Row &row)
{
    return type_named(trimmed(row.c_result), row);
}

const char *const generated_note = "Generated by tools/hostdecls.cpp from the entry table in velmor.h: do not edit.";

// Pascal (Delphi and Free Pascal).

std::string pascal_params(const Signature &s)
{
    std::string out;
    for (const Param &p : s.params)
        out += (out.empty() ? "" : "; ") + p.name + ": " + p.type->pascal;
    return out.empty() ? "" : "(" + out + ")";
}

std::string pascal_unit()
{
    std::ostringstream o;
    o << "{ velmor.pas - the entries of velmor_1.dll and velmor_2.dll for Delphi and\n"
         "  Free Pascal hosts on 32-bit x86 Windows.\n"
         "  " << generated_note << "\n"
         "\n"
         "  VelmorLoad loads a library by file name and finds every entry; each\n"
         "  field of TVelmor is then called like a function:\n"
         "\n"
         "    if VelmorLoad('velmor_1.dll', Meter) then\n"
         "      WriteLn(Meter.ead(0):0:2, ' ', Meter.nead(0));\n"
         "\n"
         "  Every entry carries its own convention.  register is Delphi's default:\n"
         "  integer and address arguments in EAX, EDX, ECX, floating-point\n"
         "  arguments on the stack, pushed in order of declaration.  stdcall is for\n"
         "  the std... forms.  A failed reading, or a channel that does not exist, is\n"
         "  VELMOR_ABSENT (-777, or -777.0); ea(0) of a failed pH reading is -77700.\n"
         "  A text result is a zero-terminated Windows-1252 text owned by the\n"
         "  library, never nil, valid while it is loaded: never free or write it.\n"
         "  pead and psad return the address of a library-owned double, valid until\n"
         "  the next call of the same entry.  The entries raise no floating-point\n"
         "  exception and keep the control word, also with Delphi's $1372. }\n"
         "unit velmor;\n"
         "\n"
         "{$IFDEF FPC}{$MODE DELPHI}{$ENDIF}\n"
         "{$IF NOT (DEFINED(CPU386) OR DEFINED(CPUI386))}\n"
         "  {$MESSAGE ERROR 'velmor_1.dll and velmor_2.dll are 32-bit x86 libraries'}\n"
         "{$IFEND}\n"
         "\n"
         "interface\n"
         "\n"
         "const\n"
         "  VELMOR_ABSENT = " << VELMOR_ABSENT << ";\n"
         "\n"
         "type\n";
    for (const Row &row : rows) {
        const Signature s = signature(row);
        o << "  " << row.name << "_fn = function" << pascal_params(s) << ": " << result_type(row).pascal << "; "
          << (is_register_form(row) ? "register" : "stdcall") << ";\n";
    }
    o << "\n"
         "  TVelmor = record\n"
         "    Module: THandle;\n";
    for (const Row &row : rows)
        o << "    " << row.name << ": " << row.name << "_fn;  { ordinal " << row.ordinal << " }\n";
    o << "  end;\n"
         "\n"
         "{ Loads the library FileName and finds all its entries.  False, with the\n"
         "  library unloaded again, when it cannot be loaded or lacks an entry. }\n"
         "function VelmorLoad(const FileName: AnsiString; out Driver: TVelmor): Boolean;\n"
         "procedure VelmorFree(var Driver: TVelmor);\n"
         "\n"
         "implementation\n"
         "\n"
         "{ The stack bytes each entry removes, as the entry table states them: the\n"
         "  declarations above must take exactly that much stack. }\n";
    for (const Row &row : rows) {
        const Signature s = signature(row);
        std::string sizes;
        for (const Param &p : s.stack)
            sizes += (sizes.empty() ? "" : " + ") + std::string("SizeOf(") + p.type->pascal + ")";
        if (sizes.empty())
            sizes = "0";
        o << "{$IF " << sizes << " <> " << row.stack_bytes << "}{$MESSAGE ERROR '" << row.name
          << ": the declaration does not take the " << row.stack_bytes << " stack bytes the entry removes'}{$IFEND}\n";
    }
    o << "\n"
         "function LoadLibraryA(FileName: PAnsiChar): THandle; stdcall; external 'kernel32.dll';\n"
         "function GetProcAddress(Module: THandle; Name: PAnsiChar): Pointer; stdcall; external 'kernel32.dll';\n"
         "function FreeLibrary(Module: THandle): LongBool; stdcall; external 'kernel32.dll';\n"
         "\n"
         "function Entry(Module: THandle; Name: PAnsiChar; var Missing: Boolean): Pointer;\n"
         "begin\n"
         "  Result := GetProcAddress(Module, Name);\n"
         "  if Result = nil then\n"
         "    Missing := True;\n"
         "end;\n"
         "\n"
         "function VelmorLoad(const FileName: AnsiString; out Driver: TVelmor): Boolean;\n"
         "var\n"
         "  Missing: Boolean;\n"
         "begin\n"
         "  FillChar(Driver, SizeOf(Driver), 0);\n"
         "  Driver.Module := LoadLibraryA(PAnsiChar(FileName));\n"
         "  if Driver.Module = 0 then\n"
         "  begin\n"
         "    Result := False;\n"
         "    Exit;\n"
         "  end;\n"
         "  Missing := False;\n";
    for (const Row &row : rows)
        o << "  @Driver." << row.name << " := Entry(Driver.Module, '" << row.name << "', Missing);\n";
    o << "  if Missing then\n"
         "    VelmorFree(Driver);\n"
         "  Result := not Missing;\n"
         "end;\n"
         "\n"
         "procedure VelmorFree(var Driver: TVelmor);\n"
         "begin\n"
         "  if Driver.Module <> 0 then\n"
         "    FreeLibrary(Driver.Module);\n"
         "  FillChar(Driver, SizeOf(Driver), 0);\n"
         "end;\n"
         "\n"
         "end.\n";
    return o.str();
}

// VBA: Declare statements for the stdcall forms, CRLF line ends for the
// editor's Import.

std::string vba_declare(const Row &row, bool vba7)
{
    const Signature s = signature(row);
    auto vba_type = [vba7](const Type &type) {
        const std::string name = type.vba;
        return !vba7 && name == "LongPtr" ? std::string("Long") : name;
    };
    std::string params;
    for (const Param &p : s.params)
        params += (params.empty() ? "" : ", ") + std::string("ByVal ") + p.name + " As " + vba_type(*p.type);
    std::string line = std::string("Public Declare ") + (vba7 ? "PtrSafe " : "") + "Function " + row.name +
                       " Lib \"velmor_1.dll\" (" + params + ") As " + vba_type(result_type(row));
    return line;
}

std::string vba_module()
{
    std::ostringstream o;
    o << "Attribute VB_Name = \"velmor\"\n"
         "' velmor.bas - the stdcall entries of velmor_1.dll for VBA (Excel, Access, ...).\n"
         "' " << generated_note << "\n"
         "'\n"
         "' Import it in the VBA editor (File > Import File).  Windows must find\n"
         "' velmor_1.dll: put it in a folder on the PATH, or write its full path\n"
         "' after Lib.  For the meter on COM2, replace velmor_1.dll by velmor_2.dll.\n"
         "'\n"
         "'     Debug.Print stdead(0), VelmorText(stdnead(0))\n"
         "'\n"
         "' A failed reading, or a channel that does not exist, is VELMOR_ABSENT\n"
         "' (-777).  Texts come back as addresses: VelmorText turns one into a\n"
         "' String (through the system's ANSI code page; the library's texts are\n"
         "' Windows-1252).  The register-convention entries (ead, titre, ...)\n"
         "' cannot be declared in VBA and are left out.\n"
         "'\n"
         "' velmor_1.dll and velmor_2.dll are 32-bit libraries: they work in 32-bit\n"
         "' Office.  Under VBA7 the declarations are PtrSafe, so this module also\n"
         "' compiles in 64-bit Office, but 64-bit Office cannot load a 32-bit\n"
         "' library: there every call fails with run-time error 48.\n"
         "Option Explicit\n"
         "\n"
         "Public Const VELMOR_ABSENT As Long = " << VELMOR_ABSENT << "\n"
         "\n";
    for (const bool vba7 : {true, false}) {
        o << (vba7 ? "#If VBA7 Then\n" : "#Else\n");
        for (const Row &row : rows)
            if (!is_register_form(row))
                o << vba_declare(row, vba7) << "  ' removes " << row.stack_bytes << " stack bytes\n";
        const char *ptr = vba7 ? "LongPtr" : "Long";
        const char *safe = vba7 ? "PtrSafe " : "";
        o << "Private Declare " << safe << "Function lstrlenA Lib \"kernel32\" (ByVal address As " << ptr
          << ") As Long\n"
          << "Private Declare " << safe << "Sub RtlMoveMemory Lib \"kernel32\" (ByVal destination As String, ByVal source As "
          << ptr << ", ByVal size As Long)\n";
    }
    o << "#End If\n"
         "\n"
         "' The text at an address that an entry returned.\n"
         "#If VBA7 Then\n"
         "Public Function VelmorText(ByVal address As LongPtr) As String\n"
         "#Else\n"
         "Public Function VelmorText(ByVal address As Long) As String\n"
         "#End If\n"
         "    Dim text As String\n"
         "    Dim size As Long\n"
         "    size = lstrlenA(address)\n"
         "    text = String$(size, vbNullChar)\n"
         "    If size > 0 Then RtlMoveMemory text, address, size\n"
         "    VelmorText = text\n"
         "End Function\n";
    std::string lf = o.str(), crlf;
    for (const char c : lf) {
        if (c == '\n')
            crlf += '\r';
        crlf += c;
    }
    return crlf;
}

// Python ctypes: the stdcall forms.

std::string python_module()
{
    std::ostringstream o;
    o << "\"\"\"The stdcall entries of velmor_1.dll and velmor_2.dll for Python's ctypes.\n"
         "\n"
         << generated_note << "\n"
         "\n"
         "Needs a 32-bit Python on Windows (the libraries are 32-bit):\n"
         "\n"
         "    import velmor\n"
         "    meter = velmor.load(\"velmor_1.dll\")\n"
         "    print(meter.stdead(0), meter.stdnead(0).decode(\"cp1252\"))\n"
         "\n"
         "A failed reading, or a channel that does not exist, is ABSENT (-777, or\n"
         "-777.0).  Texts come back as bytes in Windows-1252.  The register-convention\n"
         "entries (REGISTER_ENTRIES: ead, titre, ...) pass arguments in registers,\n"
         "which ctypes cannot do: they cannot be called from ctypes, so load() leaves\n"
         "them alone.  Use their std... forms.\n"
         "\"\"\"\n"
         "import ctypes\n"
         "\n"
         "ABSENT = " << VELMOR_ABSENT << "\n"
         "\n"
         "# name: (result type, argument types, stack bytes the entry removes)\n"
         "STDCALL_ENTRIES = {\n";
    for (const Row &row : rows) {
        if (is_register_form(row))
            continue;
        const Signature s = signature(row);
        std::string args;
        for (const Param &p : s.params)
            args += (args.empty() ? "" : ", ") + std::string(p.type->ctypes);
        if (s.params.size() == 1)
            args += ",";
        o << "    \"" << row.name << "\": (" << result_type(row).ctypes << ", (" << args << "), " << row.stack_bytes
          << "),\n";
    }
    o << "}\n"
         "\n"
         "# Entries in the register convention: not callable from ctypes.\n"
         "REGISTER_ENTRIES = (\n";
    for (const Row &row : rows)
        if (is_register_form(row))
            o << "    \"" << row.name << "\",\n";
    o << ")\n"
         "\n"
         "\n"
         "def load(path=\"velmor_1.dll\"):\n"
         "    \"\"\"Loads the library at path and sets the types of its stdcall entries.\"\"\"\n"
         "    library = ctypes.WinDLL(path)\n"
         "    for name, (result, arguments, _) in STDCALL_ENTRIES.items():\n"
         "        entry = getattr(library, name)\n"
         "        entry.restype = result\n"
         "        entry.argtypes = arguments\n"
         "    return library\n";
    return o.str();
}

struct Output {
    const char *file;
    std::string (*make)();
};

const Output outputs[] = {
    {"velmor.pas", pascal_unit},
    {"velmor.bas", vba_module},
    {"velmor.py", python_module},
};

std::string file_contents(const std::string &path, bool &found)
{
    std::ifstream in(path, std::ios::binary);
    found = static_cast<bool>(in);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

int main(int argc, char **argv)
{
    const bool check = argc == 3 && std::strcmp(argv[1], "--check") == 0;
    if (!(argc == 2 && argv[1][0] != '-') && !check) {
        std::cerr << "usage: hostdecls DIR | hostdecls --check DIR\n";
        return 2;
    }
    const std::string dir = argv[argc - 1];
    int stale = 0;
    for (const Output &output : outputs) {
        const std::string path = dir + "/" + output.file;
        const std::string text = output.make();
        if (check) {
            bool found;
            if (file_contents(path, found) != text) {
                std::cerr << "hostdecls: " << path << (found ? " differs from" : " is missing for")
                          << " the entry table in velmor.h; run 'make declarations' and commit it\n";
                ++stale;
            }
            continue;
        }
        std::ofstream out(path, std::ios::binary);
        out << text;
        if (!out.flush())
            fail("cannot write " + path);
    }
    return stale ? 1 : 0;
}
