/* SPDX-License-Identifier: Apache-2.0 */
/* A small SKF client in C, as an application would write it: it loads
 * libtokskf.so at run time and knows the library only through skf.h.
 *
 *   skf_client session LIB OUTDIR MESSAGE
 *       enumerate, connect the first token, read the device information,
 *       open the application, verify the PIN (pop-up), then in two
 *       containers generate an SM2 and an RSA-2048 key pair, export the
 *       public keys and sign MESSAGE with each. Writes to OUTDIR:
 *       devinfo.bin, sm2.pub.der, sm2.sig.der, rsa.pub.der, rsa.sig.
 *   skf_client import LIB CONTAINER CERT OUT
 *       verify the PIN, open CONTAINER, import CERT as its signing
 *       certificate, and write what the token's real SM2 container (where
 *       the key pair has moved) exports to OUT.
 * Exit status 0 on success; each failing call is printed with its code. */
#define SKF_HOST_NAME "skf_client"
#include "skf_host.h"

static int writeFile(const char* dir, const char* name, const void* data, size_t n)
{
    char path[4096];
    snprintf(path, sizeof path, "%s/%s", dir, name);
    FILE* f = fopen(path, "wb");
    if (!f) return 0;
    int ok = fwrite(data, 1, n, f) == n;
    return fclose(f) == 0 && ok;
}

static long readFile(const char* path, BYTE* buf, size_t capacity)
{
    FILE* f = fopen(path, "rb");
    if (!f) return -1;
    size_t n = fread(buf, 1, capacity, f);
    fclose(f);
    return (long)n;
}

/* SubjectPublicKeyInfo of an RSA-2048 key with exponent 65537. */
static size_t rsa2048PublicDer(const RSAPUBLICKEYBLOB* pub, BYTE* out)
{
    static const BYTE prefix[] = {0x30, 0x82, 0x01, 0x22, 0x30, 0x0d, 0x06, 0x09, 0x2a, 0x86,
                                  0x48, 0x86, 0xf7, 0x0d, 0x01, 0x01, 0x01, 0x05, 0x00, 0x03,
                                  0x82, 0x01, 0x0f, 0x00, 0x30, 0x82, 0x01, 0x0a, 0x02, 0x82,
                                  0x01, 0x01, 0x00};
    static const BYTE exponent[] = {0x02, 0x03, 0x01, 0x00, 0x01};
    memcpy(out, prefix, sizeof prefix);
    memcpy(out + sizeof prefix, pub->Modulus, 256);
    memcpy(out + sizeof prefix + 256, exponent, sizeof exponent);
    return sizeof prefix + 256 + sizeof exponent;
}

static int connectFirst(DEVHANDLE* dev)
{
    char names[1024];
    ULONG size = sizeof names;
    if (!check("SKF_EnumDev", CALL(SKF_EnumDev)(1, names, &size))) return 0;
    if (size == 0) {
        fprintf(stderr, "skf_client: no token\n");
        return 0;
    }
    printf("tokens: %s\n", names);
    return check("SKF_ConnectDev", CALL(SKF_ConnectDev)(names, dev));
}

static int login(DEVHANDLE dev, HAPPLICATION* app)
{
    ULONG tries = 0;
    char unused[] = "unused";
    if (!check("SKF_OpenApplication", CALL(SKF_OpenApplication)(dev, (LPSTR)SKF_APP_NAME, app)))
        return 0;
    /* The PIN itself is entered in the pop-up program. */
    return check("SKF_VerifyPIN", CALL(SKF_VerifyPIN)(*app, 1, unused, &tries));
}

static int sm2Part(HAPPLICATION app, const char* out, const BYTE* msg, ULONG msgLen)
{
    HCONTAINER ctn = NULL;
    ECCPUBLICKEYBLOB pub;
    ECCSIGNATUREBLOB sig;
    BYTE der[160];
    if (!check("SKF_CreateContainer", CALL(SKF_CreateContainer)(app, (LPSTR) "client-sm2", &ctn)) ||
        !check("SKF_GenECCKeyPair", CALL(SKF_GenECCKeyPair)(ctn, SGD_SM2_1, &pub)))
        return 0;
    ULONG pubLen = sizeof pub;
    memset(&pub, 0, sizeof pub);
    if (!check("SKF_ExportPublicKey", CALL(SKF_ExportPublicKey)(ctn, 1, (BYTE*)&pub, &pubLen)))
        return 0;
    if (!writeFile(out, "sm2.pub.der", der, sm2PublicDer(&pub, der))) return 0;
    /* The first signature after the key generation needs no new PIN entry. */
    if (!check("SKF_SM2SignDataEx", CALL(SKF_SM2SignDataEx)(ctn, (BYTE*)msg, msgLen, &sig)))
        return 0;
    if (!writeFile(out, "sm2.sig.der", der, sm2SignatureDer(&sig, der))) return 0;
    printf("SM2 key pair generated, message signed\n");
    return check("SKF_CloseContainer", CALL(SKF_CloseContainer)(ctn));
}

static int rsaPart(DEVHANDLE dev, HAPPLICATION app, const char* out, const BYTE* msg, ULONG msgLen)
{
    static const BYTE sha256Prefix[] = {0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                                        0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20};
    HCONTAINER ctn = NULL;
    HANDLE hash = NULL;
    RSAPUBLICKEYBLOB pub;
    BYTE info[sizeof sha256Prefix + 32];
    BYTE sig[256];
    BYTE der[300];
    ULONG hashLen = 32;
    ULONG sigLen = sizeof sig;
    ULONG pubLen = sizeof pub;
    if (!check("SKF_CreateContainer", CALL(SKF_CreateContainer)(app, (LPSTR) "client-rsa", &ctn)) ||
        !check("SKF_GenRSAKeyPair", CALL(SKF_GenRSAKeyPair)(ctn, 2048, &pub)) ||
        !check("SKF_ExportPublicKey", CALL(SKF_ExportPublicKey)(ctn, 1, (BYTE*)&pub, &pubLen)))
        return 0;
    if (!writeFile(out, "rsa.pub.der", der, rsa2048PublicDer(&pub, der))) return 0;
    /* The library's own SHA-256, wrapped in a DigestInfo. */
    memcpy(info, sha256Prefix, sizeof sha256Prefix);
    if (!check("SKF_DigestInit", CALL(SKF_DigestInit)(dev, SGD_SHA256, NULL, NULL, 0, &hash)) ||
        !check("SKF_Digest", CALL(SKF_Digest)(hash, (BYTE*)msg, msgLen, info + sizeof sha256Prefix,
                                              &hashLen)) ||
        !check("SKF_RSASignData", CALL(SKF_RSASignData)(ctn, info, sizeof info, sig, &sigLen)))
        return 0;
    if (!writeFile(out, "rsa.sig", sig, sigLen)) return 0;
    printf("RSA-2048 key pair generated, message signed\n");
    return check("SKF_CloseContainer", CALL(SKF_CloseContainer)(ctn));
}

static int session(const char* out, const char* msgPath)
{
    BYTE msg[4096];
    long msgLen = readFile(msgPath, msg, sizeof msg);
    DEVHANDLE dev = NULL;
    HAPPLICATION app = NULL;
    DEVINFO info;
    if (msgLen <= 0 || !connectFirst(&dev)) return 0;
    if (!check("SKF_GetDevInfo", CALL(SKF_GetDevInfo)(dev, &info)) ||
        !writeFile(out, "devinfo.bin", &info, sizeof info))
        return 0;
    printf("token: %.64s, serial %.32s\n", info.Manufacturer, info.SerialNumber);
    if (!login(dev, &app)) return 0;
    printf("PIN verified\n");
    int ok = sm2Part(app, out, msg, (ULONG)msgLen) && rsaPart(dev, app, out, msg, (ULONG)msgLen);
    return check("SKF_CloseApplication", CALL(SKF_CloseApplication)(app)) &&
           check("SKF_DisConnectDev", CALL(SKF_DisConnectDev)(dev)) && ok;
}

static int importCert(const char* container, const char* certPath, const char* outPath)
{
    BYTE cert[4096];
    BYTE back[4096];
    ULONG backLen = sizeof back;
    long certLen = readFile(certPath, cert, sizeof cert);
    DEVHANDLE dev = NULL;
    HAPPLICATION app = NULL;
    HCONTAINER ctn = NULL;
    if (certLen <= 0 || !connectFirst(&dev) || !login(dev, &app)) return 0;
    if (!check("SKF_OpenContainer", CALL(SKF_OpenContainer)(app, (LPSTR)container, &ctn)) ||
        !check("SKF_ImportCertificate",
               CALL(SKF_ImportCertificate)(ctn, 1, cert, (ULONG)certLen)))
        return 0;
    /* With its certificate the key pair has moved into the token's real SM2
     * container, named after the serial number. */
    DEVINFO info;
    char real[64];
    HCONTAINER realCtn = NULL;
    if (!check("SKF_GetDevInfo", CALL(SKF_GetDevInfo)(dev, &info))) return 0;
    snprintf(real, sizeof real, "%.32s_SM2", info.SerialNumber);
    /* The import opened the real container before the key moved in; closing
     * that view and opening the container again reads its new record. */
    if (!check("SKF_OpenContainer", CALL(SKF_OpenContainer)(app, real, &realCtn)) ||
        !check("SKF_CloseContainer", CALL(SKF_CloseContainer)(realCtn)) ||
        !check("SKF_OpenContainer", CALL(SKF_OpenContainer)(app, real, &realCtn)) ||
        !check("SKF_ExportCertificate", CALL(SKF_ExportCertificate)(realCtn, 1, back, &backLen)))
        return 0;
    printf("certificate read back from container %s\n", real);
    FILE* f = fopen(outPath, "wb");
    int ok = f && fwrite(back, 1, backLen, f) == backLen;
    if (f) ok = fclose(f) == 0 && ok;
    printf("certificate imported (%ld bytes)\n", certLen);
    return ok && check("SKF_DisConnectDev", CALL(SKF_DisConnectDev)(dev));
}

int main(int argc, char** argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: skf_client session LIB OUTDIR MESSAGE | import LIB CONTAINER CERT OUT\n");
        return 2;
    }
    g_lib = dlopen(argv[2], RTLD_NOW | RTLD_LOCAL);
    if (!g_lib) {
        fprintf(stderr, "skf_client: %s\n", dlerror());
        return 3;
    }
    int ok = 0;
    if (!strcmp(argv[1], "session") && argc == 5)
        ok = session(argv[3], argv[4]);
    else if (!strcmp(argv[1], "import") && argc == 6)
        ok = importCert(argv[3], argv[4], argv[5]);
    else
        return 2;
    return ok ? 0 : 1;
}
