/** Build-time deployment values (config/deployment.json), inlined by the build. */
declare const __PAGORA_DEPLOYMENT__: {
  cloudUrl: string;
  cloudPublishableKey: string;
  publicOrigin: string;
  aiOrigin: string;
  ocrDataOrigin: string;
};
