#!/usr/bin/env bash
# libtokp11.so exports exactly the 68 C_* functions, and nothing of the
# emulated token (sim/) is in it or among what it loads.
set -euo pipefail
lib=$1
expected=$(cat <<'LIST'
C_CancelFunction C_CloseAllSessions C_CloseSession C_CopyObject C_CreateObject C_Decrypt
C_DecryptDigestUpdate C_DecryptFinal C_DecryptInit C_DecryptUpdate C_DecryptVerifyUpdate
C_DeriveKey C_DestroyObject C_Digest C_DigestEncryptUpdate C_DigestFinal C_DigestInit
C_DigestKey C_DigestUpdate C_Encrypt C_EncryptFinal C_EncryptInit C_EncryptUpdate C_Finalize
C_FindObjects C_FindObjectsFinal C_FindObjectsInit C_GenerateKey C_GenerateKeyPair
C_GenerateRandom C_GetAttributeValue C_GetFunctionList C_GetFunctionStatus C_GetInfo
C_GetMechanismInfo C_GetMechanismList C_GetObjectSize C_GetOperationState C_GetSessionInfo
C_GetSlotInfo C_GetSlotList C_GetTokenInfo C_InitPIN C_InitToken C_Initialize C_Login C_Logout
C_OpenSession C_SeedRandom C_SetAttributeValue C_SetOperationState C_SetPIN C_Sign
C_SignEncryptUpdate C_SignFinal C_SignInit C_SignRecover C_SignRecoverInit C_SignUpdate
C_UnwrapKey C_Verify C_VerifyFinal C_VerifyInit C_VerifyRecover C_VerifyRecoverInit
C_VerifyUpdate C_WaitForSlotEvent C_WrapKey
LIST
)
actual=$(nm -D --defined-only "$lib" | awk '{print $NF}' | sort)
want=$(echo "$expected" | tr ' ' '\n' | sed '/^$/d' | sort)
if [ "$actual" != "$want" ]; then
  echo "dynamic symbols differ from the 68 C_* functions:"
  diff <(echo "$want") <(echo "$actual") || true
  exit 1
fi
[ "$(echo "$actual" | wc -l)" -eq 68 ] || { echo "not 68 symbols"; exit 1; }
# No sim/ code: none of its namespaces, classes or libraries.
if nm -C "$lib" | grep -E 'tokemu::|popsim::|umockdev' ; then
  echo "sim symbols in the library"; exit 1
fi
if ldd "$lib" | grep -E 'umockdev|libcrypto|libssl|libgtest'; then
  echo "the library loads test equipment"; exit 1
fi
echo "68 C_* exports, no sim symbols"
